#pragma once

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace Platform {

// Announces one DNS-SD service on every interface through the Avahi daemon and keeps it
// announced, taking Avahi's alternative name whenever the current one collides.
// Construct, use and destroy it on one serial executor: Avahi's events are handled there.
// Destruction withdraws the announcement.
class ServiceAnnouncer {
public:
    struct Service {
        std::string name; // instance name
        std::string type; // for example "_http._tcp"
        std::uint16_t port = 0;
    };

    // Called once on the executor: with no exception when the service is first established,
    // or with a ServiceAnnouncementError when it fails before that.
    using EstablishedHandler = std::function<void(std::exception_ptr)>;

    // Connects to the daemon and registers the service; throws ServiceAnnouncementError
    // (daemonUnreachable) when no daemon answers on the D-Bus system bus.
    ServiceAnnouncer(asio::any_io_executor executor, Service service,
                     EstablishedHandler onEstablished);
    ~ServiceAnnouncer();

    ServiceAnnouncer(const ServiceAnnouncer&) = delete;
    ServiceAnnouncer& operator=(const ServiceAnnouncer&) = delete;

private:
    class Session;
    std::shared_ptr<Session> session_;
};

} // namespace Platform
