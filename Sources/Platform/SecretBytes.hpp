#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Platform {

// An owned byte string holding secret material; its memory is wiped when it is released.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);
    explicit SecretBytes(std::span<const std::uint8_t> bytes);
    SecretBytes(const SecretBytes& other);
    SecretBytes(SecretBytes&& other) noexcept = default;
    SecretBytes& operator=(SecretBytes other) noexcept;
    ~SecretBytes();

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    std::span<std::uint8_t> mutableBytes() { return bytes_; }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }

    // Compares in constant time for equal sizes.
    friend bool operator==(const SecretBytes& lhs, const SecretBytes& rhs);

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace Platform
