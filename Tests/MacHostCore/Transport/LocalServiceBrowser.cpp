#include "LocalServiceBrowser.hpp"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <stdexcept>

void LocalServiceBrowser::Deleter::operator()(AvahiThreadedPoll* poll) const noexcept {
    avahi_threaded_poll_free(poll);
}
void LocalServiceBrowser::Deleter::operator()(AvahiClient* client) const noexcept {
    avahi_client_free(client);
}
void LocalServiceBrowser::Deleter::operator()(AvahiServiceBrowser* browser) const noexcept {
    avahi_service_browser_free(browser);
}

LocalServiceBrowser::LocalServiceBrowser(const std::string& type)
    : poll_(avahi_threaded_poll_new()) {
    if (!poll_)
        throw std::runtime_error("avahi_threaded_poll_new failed");
    int error = AVAHI_OK;
    client_.reset(avahi_client_new(avahi_threaded_poll_get(poll_.get()), AvahiClientFlags{},
                                   nullptr, nullptr, &error));
    if (!client_)
        throw std::runtime_error(std::string("Avahi client: ") + avahi_strerror(error));
    auto browsed = [](AvahiServiceBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event,
                      const char* name, const char*, const char*, AvahiLookupResultFlags,
                      void* self) {
        if (event == AVAHI_BROWSER_NEW || event == AVAHI_BROWSER_REMOVE)
            static_cast<LocalServiceBrowser*>(self)->update(name,
                                                            event == AVAHI_BROWSER_NEW ? 1 : -1);
    };
    browser_.reset(avahi_service_browser_new(client_.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                             type.c_str(), nullptr, AvahiLookupFlags{}, browsed,
                                             this));
    if (!browser_)
        throw std::runtime_error(std::string("Avahi browser: ") +
                                 avahi_strerror(avahi_client_errno(client_.get())));
    if (avahi_threaded_poll_start(poll_.get()) < 0)
        throw std::runtime_error("avahi_threaded_poll_start failed");
}

LocalServiceBrowser::~LocalServiceBrowser() {
    avahi_threaded_poll_stop(poll_.get());
}

void LocalServiceBrowser::update(const std::string& name, int instances) {
    {
        std::lock_guard lock(mutex_);
        instances_[name] += instances;
    }
    changed_.notify_all();
}

bool LocalServiceBrowser::waitUntil(const std::string& name, bool listed,
                                    std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return (instances_[name] > 0) == listed; });
}
