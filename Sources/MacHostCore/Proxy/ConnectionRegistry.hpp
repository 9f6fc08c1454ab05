#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace MacHostCore {

class ClientConnection;

// The client connections of one proxy run, on every event loop, under a cap: at the cap a new
// connection takes the place of the one that has waited longest without a request in progress,
// so idle connections cannot lock new clients out. Thread-safe.
class ConnectionRegistry {
public:
    explicit ConnectionRegistry(std::size_t capacity) : capacity_(capacity) {}

    // Adds `connection`. At the cap, first asks the connection idle longest to close; false when
    // every connection has a request in progress (the new one is then to be refused).
    bool admit(const std::shared_ptr<ClientConnection>& connection);
    void remove(const ClientConnection& connection);

    std::size_t capacity() const { return capacity_; }

private:
    const std::size_t capacity_;
    std::mutex mutex_;
    std::unordered_map<const ClientConnection*, std::weak_ptr<ClientConnection>> connections_;
    std::size_t evicting_ = 0; // asked to close, not gone yet
};

} // namespace MacHostCore
