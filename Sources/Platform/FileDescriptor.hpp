/*
 * Holds one POSIX descriptor as a move-only owner. -1 marks none, and moving hands the number over
 * while leaving the source at -1. Reset or destruction closes whatever non-negative number is
 * held.
 */
#pragma once

#include <unistd.h>
#include <utility>

namespace Platform {

// Owns one POSIX file descriptor and closes it.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    ~FileDescriptor() { reset(); }

    int get() const noexcept { return descriptor_; }
    // Zero is a valid descriptor; only negative values count as empty.
    explicit operator bool() const noexcept { return descriptor_ >= 0; }

    // Gives up ownership without closing.
    int release() noexcept { return std::exchange(descriptor_, -1); }

    void reset(int descriptor = -1) noexcept {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = descriptor;
    }

private:
    int descriptor_ = -1;
};

} // namespace Platform
