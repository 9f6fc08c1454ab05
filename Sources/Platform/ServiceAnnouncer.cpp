/*
 * Publishes one DNS-SD service through an Avahi client that runs on its own threaded poll. Client
 * and entry-group callbacks run on Avahi's thread and only post their state to the executor. There
 * a Session publishes once the client runs, withdraws while the daemon re-registers its host name,
 * and renames on a collision. The first establishment or failure is reported once to the handler.
 * Posted handlers hold the Session only weakly and do nothing once close() has emptied poll_, so
 * events that arrive after destruction are dropped.
 */
#include "Platform/ServiceAnnouncer.hpp"

#include "Platform/ServiceAnnouncementError.hpp"

#include <asio/post.hpp>
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <utility>

namespace Platform {
namespace {

// One overload per Avahi type, so each AvahiPtr frees its object with the matching Avahi free
// function.
struct AvahiDeleter {
    void operator()(AvahiThreadedPoll* poll) const noexcept { avahi_threaded_poll_free(poll); }
    void operator()(AvahiClient* client) const noexcept { avahi_client_free(client); }
    void operator()(AvahiEntryGroup* group) const noexcept { avahi_entry_group_free(group); }
    void operator()(char* text) const noexcept { avahi_free(text); }
};

template <typename T>
using AvahiPtr = std::unique_ptr<T, AvahiDeleter>;

// Holds the threaded poll's lock: required for every Avahi call made off its thread.
class PollLock {
public:
    explicit PollLock(AvahiThreadedPoll* poll) : poll_(poll) { avahi_threaded_poll_lock(poll_); }
    ~PollLock() { avahi_threaded_poll_unlock(poll_); }
    PollLock(const PollLock&) = delete;
    PollLock& operator=(const PollLock&) = delete;

private:
    AvahiThreadedPoll* poll_;
};

// When Avahi returns no string, " #2" is appended instead, so "Printer" becomes "Printer #2".
std::string alternativeName(const std::string& name) {
    AvahiPtr<char> alternative(avahi_alternative_service_name(name.c_str()));
    return alternative ? std::string(alternative.get()) : name + " #2";
}

} // namespace

// Avahi's client runs on its own threaded poll; its callbacks only post the new state onto
// the executor, where all the logic runs and every Avahi call is made under the poll's lock.
class ServiceAnnouncer::Session : public std::enable_shared_from_this<Session> {
public:
    Session(asio::any_io_executor executor, Service service, EstablishedHandler onEstablished)
        : executor_(std::move(executor)), service_(std::move(service)),
          onEstablished_(std::move(onEstablished)), name_(service_.name) {}

    // close() is repeatable: the poll check and the resets of already empty pointers do nothing,
    // so closing again after the announcer's destructor is harmless.
    ~Session() { close(); }

    // The poll is started only after the client exists, so Avahi's thread never runs before
    // client_ is set. If a step throws, the announcer's construction fails and this Session's
    // destructor frees whatever was already created.
    void connect() {
        poll_.reset(avahi_threaded_poll_new());
        if (!poll_)
            throw ServiceAnnouncementError(ServiceAnnouncementError::Kind::announcementFailed,
                                           AVAHI_ERR_NO_MEMORY);
        int error = AVAHI_OK;
        client_.reset(avahi_client_new(avahi_threaded_poll_get(poll_.get()), AvahiClientFlags{},
                                       &Session::clientStateChanged, this, &error));
        if (!client_)
            throw ServiceAnnouncementError(ServiceAnnouncementError::Kind::daemonUnreachable,
                                           error);
        if (avahi_threaded_poll_start(poll_.get()) < 0)
            throw ServiceAnnouncementError(ServiceAnnouncementError::Kind::announcementFailed,
                                           AVAHI_ERR_FAILURE);
    }

    // Stops Avahi's thread, then withdraws the service and disconnects.
    void close() noexcept {
        // Avahi's thread is stopped first, so no callback runs while the group and client are
        // freed. The group is freed before the client it was created from.
        if (poll_)
            avahi_threaded_poll_stop(poll_.get());
        group_.reset();
        client_.reset();
        poll_.reset();
    }

private:
    static void clientStateChanged(AvahiClient* client, AvahiClientState state, void* session) {
        // The error is read here, inside the callback on Avahi's thread. The posted lambda carries
        // only copies of state and error, never the client pointer.
        int error = state == AVAHI_CLIENT_FAILURE ? avahi_client_errno(client) : AVAHI_OK;
        static_cast<Session*>(session)->post(
            [state, error](Session& self) { self.handleClientState(state, error); });
    }

    static void groupStateChanged(AvahiEntryGroup* group, AvahiEntryGroupState state,
                                  void* session) {
        int error = state == AVAHI_ENTRY_GROUP_FAILURE
                        ? avahi_client_errno(avahi_entry_group_get_client(group))
                        : AVAHI_OK;
        static_cast<Session*>(session)->post(
            [state, error](Session& self) { self.handleGroupState(state, error); });
    }

    template <typename Handler>
    void post(Handler handler) {
        // The weak pointer lets the Session be destroyed while events are still queued. The poll_
        // check drops events that arrive after close().
        asio::post(executor_, [weak = weak_from_this(), handler = std::move(handler)] {
            if (auto self = weak.lock(); self && self->poll_)
                handler(*self);
        });
    }

    void handleClientState(AvahiClientState state, int error) {
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            // committed_ is false at first, after withdraw() and after a group collision. RUNNING
            // therefore publishes in those cases and does nothing while a committed group stands.
            if (!committed_)
                publish();
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The daemon is (re)registering its host name; publish again once it runs.
            withdraw();
            break;
        case AVAHI_CLIENT_FAILURE:
            fail(ServiceAnnouncementError::Kind::announcementFailed, error);
            break;
        case AVAHI_CLIENT_CONNECTING:
            break;
        }
    }

    void handleGroupState(AvahiEntryGroupState state, int error) {
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            // Each later ESTABLISHED, for example after a rename or a republish, reaches report()
            // but is ignored there because reported_ is already set.
            report(nullptr);
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            // The group collided with another host's service: the next alternative name is taken,
            // and registerService() resets the group and adds the service again.
            name_ = alternativeName(name_);
            committed_ = false;
            publish();
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            fail(ServiceAnnouncementError::Kind::announcementFailed, error);
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }

    void publish() {
        int error = registerService();
        if (error < 0)
            fail(ServiceAnnouncementError::Kind::serviceRejected, error);
    }

    // Adds the service under the current name (or the next alternative while it collides
    // with a local one) and commits it; returns an AVAHI_ERR_* code.
    int registerService() {
        // These calls come from the executor, not Avahi's thread, so they need the poll's lock.
        PollLock lock(poll_.get());
        if (!group_) {
            group_.reset(avahi_entry_group_new(client_.get(), &Session::groupStateChanged, this));
            if (!group_)
                return avahi_client_errno(client_.get());
        } else {
            // Reusing the group: reset removes the earlier entries before the service is added
            // again under the current name.
            avahi_entry_group_reset(group_.get());
        }
        for (;;) {
            int error = avahi_entry_group_add_service(
                group_.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags{},
                name_.c_str(), service_.type.c_str(), nullptr, nullptr, service_.port, nullptr);
            // A collision with a local service tries the next alternative name. Any other negative
            // code is returned, and success leaves the loop.
            if (error != AVAHI_ERR_COLLISION) {
                if (error < 0)
                    return error;
                break;
            }
            name_ = alternativeName(name_);
        }
        // A successful commit is only a request. Whether it established, collided or failed
        // arrives later through groupStateChanged.
        if (int error = avahi_entry_group_commit(group_.get()); error < 0)
            return error;
        committed_ = true;
        return AVAHI_OK;
    }

    void withdraw() {
        committed_ = false;
        if (group_) {
            PollLock lock(poll_.get());
            avahi_entry_group_reset(group_.get());
        }
    }

    void fail(ServiceAnnouncementError::Kind kind, int error) {
        report(std::make_exception_ptr(ServiceAnnouncementError(kind, error)));
    }

    // The handler may destroy the announcer, so it is called from a handler of its own.
    void report(std::exception_ptr failure) {
        // Only the first outcome reaches the handler. For example, a failure after the service was
        // established is not reported.
        if (std::exchange(reported_, true))
            return;
        // Posting makes the handler run after the current Avahi event is handled, and not at all
        // once the Session is closed.
        post([failure](Session& self) { self.onEstablished_(failure); });
    }

    asio::any_io_executor executor_;
    Service service_;
    EstablishedHandler onEstablished_;
    std::string name_;
    bool committed_ = false;
    bool reported_ = false;
    AvahiPtr<AvahiThreadedPoll> poll_;
    AvahiPtr<AvahiClient> client_;
    AvahiPtr<AvahiEntryGroup> group_;
};

// connect() runs only after make_shared, so weak_from_this() in post() already has an owner for
// any callback Avahi makes during connection.
ServiceAnnouncer::ServiceAnnouncer(asio::any_io_executor executor, Service service,
                                   EstablishedHandler onEstablished)
    : session_(std::make_shared<Session>(std::move(executor), std::move(service),
                                         std::move(onEstablished))) {
    session_->connect();
}

ServiceAnnouncer::~ServiceAnnouncer() {
    // Closing explicitly stops Avahi now, even when a running posted handler still holds the
    // Session. Handlers still queued then see an empty poll_.
    session_->close();
}

} // namespace Platform
