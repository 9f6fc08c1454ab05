#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiServiceBrowser;

// Follows the services of one DNS-SD type that the Avahi daemon sees, as they come and go.
class LocalServiceBrowser {
public:
    explicit LocalServiceBrowser(const std::string& type);
    ~LocalServiceBrowser();

    // Waits until `name` is listed (or, with listed false, no longer listed) on any interface;
    // false when `limit` passes first.
    bool waitUntil(const std::string& name, bool listed,
                   std::chrono::seconds limit = std::chrono::seconds(15));

private:
    struct Deleter {
        void operator()(AvahiThreadedPoll* poll) const noexcept;
        void operator()(AvahiClient* client) const noexcept;
        void operator()(AvahiServiceBrowser* browser) const noexcept;
    };

    void update(const std::string& name, int instances);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, int> instances_; // guarded by mutex_: name -> interfaces listing it

    std::unique_ptr<AvahiThreadedPoll, Deleter> poll_;
    std::unique_ptr<AvahiClient, Deleter> client_;
    std::unique_ptr<AvahiServiceBrowser, Deleter> browser_;
};
