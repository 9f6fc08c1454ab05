/*
 * Keeps a live table of the DNS-SD services of one type that the Avahi daemon reports, and lets
 * test threads wait on that table. The constructor creates a threaded poll, a client on it, and a
 * browser whose callbacks run on the poll's thread. BrowserCallbacks turns each new listing into a
 * table entry plus a resolver, each removal into an erase, and each resolver result into a port.
 * Every table change happens under mutex_ and wakes changed_, which waitUntil and resolvedPorts
 * wait on with a time limit.
 */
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
    avahi_client_free(client); // frees the resolvers still running too
}
void LocalServiceBrowser::Deleter::operator()(AvahiServiceBrowser* browser) const noexcept {
    avahi_service_browser_free(browser);
}

// Avahi's callbacks, on its poll thread.
struct BrowserCallbacks {
    static void browsed(AvahiServiceBrowser* browser, AvahiIfIndex interface,
                        AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
                        const char* type, const char* domain, AvahiLookupResultFlags, void* self) {
        auto& services = *static_cast<LocalServiceBrowser*>(self);
        // Other browser events, such as all-for-now, cache exhausted or failure, leave the table
        // unchanged.
        if (event == AVAHI_BROWSER_NEW) {
            services.listed(name, {interface, protocol});
            // If no resolver can be created, the instance gets port 0 at once, so resolvedPorts
            // does not wait on it until its limit.
            if (!avahi_service_resolver_new(avahi_service_browser_get_client(browser), interface,
                                            protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                            AvahiLookupFlags{}, &BrowserCallbacks::resolved, self))
                services.resolved(name, {interface, protocol}, 0);
        } else if (event == AVAHI_BROWSER_REMOVE) {
            services.unlisted(name, {interface, protocol});
        }
    }

    static void resolved(AvahiServiceResolver* resolver, AvahiIfIndex interface,
                         AvahiProtocol protocol, AvahiResolverEvent event, const char* name,
                         const char*, const char*, const char*, const AvahiAddress*, uint16_t port,
                         AvahiStringList*, AvahiLookupResultFlags, void* self) {
        static_cast<LocalServiceBrowser*>(self)->resolved(name, {interface, protocol},
                                                          event == AVAHI_RESOLVER_FOUND ? port : 0);
        // Each resolver reports once and is freed here, so a listing gets exactly one resolution.
        // A failed resolution records port 0 rather than leaving the instance unresolved.
        avahi_service_resolver_free(resolver);
    }
};

LocalServiceBrowser::LocalServiceBrowser(const std::string& type)
    : poll_(avahi_threaded_poll_new()) {
    if (!poll_)
        throw std::runtime_error("avahi_threaded_poll_new failed");
    int error = AVAHI_OK;
    client_.reset(avahi_client_new(avahi_threaded_poll_get(poll_.get()), AvahiClientFlags{},
                                   nullptr, nullptr, &error));
    if (!client_)
        throw std::runtime_error(std::string("Avahi client: ") + avahi_strerror(error));
    // Browses every interface and protocol in the default domain, so one service can appear once
    // per interface and address family, each as its own Instance.
    browser_.reset(avahi_service_browser_new(client_.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                             type.c_str(), nullptr, AvahiLookupFlags{},
                                             &BrowserCallbacks::browsed, this));
    if (!browser_)
        throw std::runtime_error(std::string("Avahi browser: ") +
                                 avahi_strerror(avahi_client_errno(client_.get())));
    // Started last because callbacks reach this object through the `this` pointer given to the
    // browser, and only now are all members in place.
    if (avahi_threaded_poll_start(poll_.get()) < 0)
        throw std::runtime_error("avahi_threaded_poll_start failed");
}

// With the poll thread stopped first, no callback runs while the members are destroyed afterwards:
// browser_, then client_, then poll_, the reverse of their declaration.
LocalServiceBrowser::~LocalServiceBrowser() {
    avahi_threaded_poll_stop(poll_.get());
}

void LocalServiceBrowser::listed(const std::string& name, Instance instance) {
    {
        std::lock_guard lock(mutex_);
        // emplace leaves an existing entry alone, so a repeated listing of the same interface and
        // protocol keeps the port already resolved.
        services_[name].emplace(instance, unresolved);
    }
    changed_.notify_all();
}

void LocalServiceBrowser::unlisted(const std::string& name, Instance instance) {
    {
        std::lock_guard lock(mutex_);
        // Erasing an instance that was never listed does nothing. The name stays in services_ with
        // a possibly empty map, which waitUntil reads as not listed.
        services_[name].erase(instance);
    }
    changed_.notify_all();
}

void LocalServiceBrowser::resolved(const std::string& name, Instance instance, int port) {
    {
        std::lock_guard lock(mutex_);
        auto& instances = services_[name];
        // A result for an instance removed in the meantime is dropped rather than bringing the
        // instance back.
        if (auto found = instances.find(instance); found != instances.end())
            found->second = port;
    }
    changed_.notify_all();
}

bool LocalServiceBrowser::waitUntil(const std::string& name, bool listed,
                                    std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate holds when the map's emptiness differs from `listed`: non-empty for true,
    // empty for false. wait_for returns its final value, so reaching the state on the last check
    // still counts.
    return changed_.wait_for(lock, limit, [&] { return services_[name].empty() != listed; });
}

std::vector<int> LocalServiceBrowser::resolvedPorts(const std::string& name,
                                                    std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    // The reference stays valid across the unlocked waits because std::map keeps element addresses
    // and this class never erases a name.
    auto& instances = services_[name];
    // An empty set counts as not resolved, so the wait also covers the listing itself. Example:
    // instances on interfaces 2 and 3 with ports 8080 and -1 keep it waiting until the second gets
    // a port or 0.
    auto allResolved = [&] {
        if (instances.empty())
            return false;
        for (const auto& [instance, port] : instances)
            if (port == unresolved)
                return false;
        return true;
    };
    std::vector<int> ports;
    // Ports are given in Instance order (interface, then protocol), and only when the wait
    // succeeded.
    if (changed_.wait_for(lock, limit, allResolved))
        for (const auto& [instance, port] : instances)
            ports.push_back(port);
    return ports;
}
