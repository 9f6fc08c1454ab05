#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiServiceBrowser;

// Follows the services of one DNS-SD type that the Avahi daemon sees as they come and go, and
// resolves the port of each.
class LocalServiceBrowser {
public:
    explicit LocalServiceBrowser(const std::string& type);
    ~LocalServiceBrowser();

    // Waits until `name` is listed (or, with listed false, no longer listed) on any interface;
    // false when `limit` passes first.
    bool waitUntil(const std::string& name, bool listed,
                   std::chrono::seconds limit = std::chrono::seconds(15));

    // Waits until `name` is listed and resolved on every interface listing it, then gives the
    // port announced on each (0 where resolving failed); empty when `limit` passes first.
    std::vector<int> resolvedPorts(const std::string& name,
                                   std::chrono::seconds limit = std::chrono::seconds(15));

private:
    struct Deleter {
        void operator()(AvahiThreadedPoll* poll) const noexcept;
        void operator()(AvahiClient* client) const noexcept;
        void operator()(AvahiServiceBrowser* browser) const noexcept;
    };
    using Instance = std::pair<int, int>; // interface, protocol
    static constexpr int unresolved = -1;

    friend struct BrowserCallbacks;
    void listed(const std::string& name, Instance instance);
    void unlisted(const std::string& name, Instance instance);
    void resolved(const std::string& name, Instance instance, int port);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::map<Instance, int>> services_; // guarded by mutex_: name -> port

    std::unique_ptr<AvahiThreadedPoll, Deleter> poll_;
    std::unique_ptr<AvahiClient, Deleter> client_;
    std::unique_ptr<AvahiServiceBrowser, Deleter> browser_;
};
