/*
 * Drives libcurl's multi interface from one thread. start, cancel and resume only queue work under
 * mutex_ and wake the loop with curl_multi_wakeup. run takes that work, lets libcurl move data,
 * finishes completed transfers and waits in curl_multi_poll until the next idle deadline. Each
 * Transfer owns its easy handle and what libcurl points into, and its callbacks feed the head and
 * body sinks. A full body stream pauses a transfer until its room callback calls resume. Every
 * transfer leaves running_ through finish, which ends its streams with a result or an error.
 */
#include "Platform/CurlTransferLoop.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <new>
#include <string_view>

namespace Platform {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl's global set-up, once per process before the first handle.
void initialiseCurl() {
    // A function-local static is initialised once, even when many threads call this. If
    // curl_global_init fails, the throw leaves the static uninitialised, so the next handle tries
    // again.
    static const bool initialised = [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw HttpError(HttpError::Kind::transport, "libcurl could not be initialised");
        }
        return true;
    }();
    (void)initialised;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool isTokenCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenCharacter);
}

bool isFieldValue(std::string_view text) {
    // Rejects CR, LF and NUL, which would end the field early or start another one. The explicit
    // length 3 keeps the NUL, which a plain literal would drop.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The text is libcurl's message for the code, followed by the error buffer's detail in parentheses
// when there is any. The code picks the kind, and any code not listed counts as transport.
HttpError errorFor(CURLcode code, const char* detail) {
    std::string text = curl_easy_strerror(code);
    if (detail != nullptr && *detail != '\0') {
        text += std::string(" (") + detail + ")";
    }
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError(HttpError::Kind::timedOut, text, code);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return HttpError(HttpError::Kind::cannotConnect, text, code);
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return HttpError(HttpError::Kind::invalidRequest, text, code);
    default:
        return HttpError(HttpError::Kind::transport, text, code);
    }
}

} // namespace

// libcurl reaches this state through the pointer given as callback data and CURLOPT_PRIVATE, so it
// must keep one address while the handle runs, which unique_ptr ensures. The handle points into
// headerList, requestBody and errorText, which live as long as it does.
struct CurlTransferLoop::Transfer {
    std::uint64_t id = 0;
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<curl_slist, ListDeleter> headerList;
    std::string requestBody;
    AsyncStream<ReceivedResponseHead>::Sink head;
    AsyncStream<std::string>::Sink body;
    ReceivedResponseHead received;
    // Set once the head has gone out, so later calls to deliverHead do nothing and fail touches
    // only the body stream.
    bool headDelivered = false;
    // Asks the loop to go on once the body stream has room again.
    std::function<void()> resumeWhenRoom;
    std::chrono::milliseconds idleTimeout{};
    Clock::time_point lastActivity = Clock::now();
    curl_off_t uploaded = 0;
    std::array<char, CURL_ERROR_SIZE> errorText{};

    Transfer(AsyncStream<ReceivedResponseHead>::Sink headSink,
             AsyncStream<std::string>::Sink bodySink)
        : head(std::move(headSink)), body(std::move(bodySink)) {}

    // Reads the status from libcurl at delivery time, so the final response's status is the one
    // sent, then ends the head stream after its single value.
    void deliverHead() {
        if (headDelivered) {
            return;
        }
        headDelivered = true;
        long status = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
        received.status = status;
        head.yield(std::move(received));
        head.finish();
    }

    void fail(std::exception_ptr error) {
        if (!headDelivered) {
            head.finish(error);
        }
        body.finish(error);
    }

    // Called once per header line, including its line end. A status line starts a fresh set of
    // fields, and a blank line delivers the head only when the status is 200 or more. So for 100
    // Continue followed by 200, the 100's fields are dropped and the 200's are sent. Lines without
    // a colon are ignored.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
        auto& transfer = *static_cast<Transfer*>(context);
        const std::string_view line(data, size * count);
        transfer.lastActivity = Clock::now();
        if (transfer.headDelivered) {
            return line.size(); // trailers
        }
        if (line.starts_with("HTTP/")) {
            transfer.received.headers.clear(); // a new response (after 100 Continue, say)
        } else if (trim(line).empty()) {
            long status = 0;
            curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
            if (status >= 200) {
                transfer.deliverHead();
            }
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            transfer.received.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                                   std::string(trim(line.substr(colon + 1))));
        }
        return line.size();
    }

    // deliverHead does nothing if the blank line already delivered the head. When hasRoom finds
    // the stream full, it is handed resumeWhenRoom, which is how the loop later hears that there
    // is room again.
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
        auto& transfer = *static_cast<Transfer*>(context);
        transfer.lastActivity = Clock::now();
        transfer.deliverHead();
        if (!transfer.body.hasRoom(transfer.resumeWhenRoom)) {
            // libcurl keeps these bytes and reads no more until resumed.
            return CURL_WRITEFUNC_PAUSE;
        }
        if (!transfer.body.yield(std::string(data, size * count))) {
            return 0; // nobody reads any more: abort
        }
        return size * count;
    }

    // Only a change in uploaded bytes counts as activity here; downloads are recorded by onHeader
    // and onBody. Returning 0 lets the transfer go on.
    static int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploadNow) {
        auto& transfer = *static_cast<Transfer*>(context);
        if (uploadNow != transfer.uploaded) {
            transfer.uploaded = uploadNow;
            transfer.lastActivity = Clock::now();
        }
        return 0;
    }
};

void CurlTransferLoop::MultiDeleter::operator()(void* multi) const {
    curl_multi_cleanup(static_cast<CURLM*>(multi));
}

CurlTransferLoop::CurlTransferLoop() {
    initialiseCurl();
    multi_.reset(curl_multi_init());
    if (!multi_) {
        throw HttpError(HttpError::Kind::transport, "libcurl could not create a multi handle");
    }
    // Started last, once multi_ exists, because run uses it at once.
    thread_ = std::thread([this] { run(); });
}

CurlTransferLoop::~CurlTransferLoop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_.get());
    thread_.join();
}

void CurlTransferLoop::start(std::uint64_t id, HttpRequest request,
                             AsyncStream<ReceivedResponseHead>::Sink head,
                             AsyncStream<std::string>::Sink body) {
    if (!isToken(request.method)) {
        throw HttpError(HttpError::Kind::invalidRequest, "bad method \"" + request.method + "\"");
    }
    auto transfer = std::make_unique<Transfer>(std::move(head), std::move(body));
    transfer->id = id;
    // Holds the loop weakly, so a transfer does not keep its loop alive, and a call made after the
    // loop is gone does nothing.
    transfer->resumeWhenRoom = [loop = weak_from_this(), id] {
        if (auto running = loop.lock()) {
            running->resume(id);
        }
    };
    transfer->idleTimeout = request.idleTimeout;
    transfer->requestBody = std::move(request.body);
    transfer->easy.reset(curl_easy_init());
    if (!transfer->easy) {
        throw HttpError(HttpError::Kind::transport, "libcurl could not create a handle");
    }
    CURL* easy = transfer->easy.get();

    // Requests carry exactly the caller's headers: no "Expect: 100-continue" of libcurl's.
    transfer->headerList.reset(curl_slist_append(nullptr, "Expect:"));
    if (!transfer->headerList) {
        throw std::bad_alloc();
    }
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || !isFieldValue(value)) {
            throw HttpError(HttpError::Kind::invalidRequest, "bad header \"" + name + "\"");
        }
        // libcurl drops "Name:" with nothing after it; "Name;" sends the field empty.
        const std::string field = value.empty() ? name + ";" : name + ": " + value;
        // Appending to a non-empty list returns its unchanged head, or null on failure.
        if (curl_slist_append(transfer->headerList.get(), field.c_str()) == nullptr) {
            throw std::bad_alloc();
        }
    }

    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList.get());
    // GET with a body, and every method other than HEAD, falls to the last branch. There a body or
    // POST sets POSTFIELDS, and any method other than POST is named with CUSTOMREQUEST. So PUT
    // with a body sends the body under PUT, while DELETE without a body sends only DELETE.
    if (request.method == "GET" && transfer->requestBody.empty()) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (!transfer->requestBody.empty() || request.method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(transfer->requestBody.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->requestBody.data());
        }
        if (request.method != "POST") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
    }
    if (request.totalTimeout) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(request.totalTimeout->count()));
    }
    if (request.caInfo) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, request.caInfo->c_str());
    }
    // Keeps libcurl from using signals for its timeouts, as is needed when it runs on a thread of
    // its own.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText.data());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());
    // Turns progress callbacks on; without this, onProgress is never called and uploads never
    // count as activity.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    {
        std::lock_guard lock(mutex_);
        // Once stopping_ is set, nothing more is queued, so the final clear in run covers every
        // transfer that was never taken.
        if (stopping_) {
            throw HttpError(HttpError::Kind::cancelled, "the HTTP client is shutting down");
        }
        incoming_.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi_.get());
}

void CurlTransferLoop::cancel(std::uint64_t id) {
    {
        std::lock_guard lock(mutex_);
        cancelled_.push_back(id);
    }
    curl_multi_wakeup(multi_.get());
}

void CurlTransferLoop::resume(std::uint64_t id) {
    {
        std::lock_guard lock(mutex_);
        resumed_.push_back(id);
    }
    curl_multi_wakeup(multi_.get());
}

// Swaps the queues out under the lock and works on them without it, so callers never wait on
// libcurl. Starts are handled before cancels, so a transfer cancelled in the same round is already
// in running_ and is found.
void CurlTransferLoop::takeRequests() {
    std::vector<std::unique_ptr<Transfer>> incoming;
    std::vector<std::uint64_t> cancelled;
    std::vector<std::uint64_t> resumed;
    {
        std::lock_guard lock(mutex_);
        incoming.swap(incoming_);
        cancelled.swap(cancelled_);
        resumed.swap(resumed_);
    }
    for (auto& transfer : incoming) {
        transfer->lastActivity = Clock::now();
        const auto code = curl_multi_add_handle(multi_.get(), transfer->easy.get());
        const auto id = transfer->id;
        // Stored even when adding failed, so that finish can find it and end its streams with the
        // error.
        running_.emplace(id, std::move(transfer));
        if (code != CURLM_OK) {
            finish(id, std::make_exception_ptr(
                           HttpError(HttpError::Kind::transport, curl_multi_strerror(code))));
        }
    }
    for (auto id : cancelled) {
        finish(id, std::make_exception_ptr(
                       HttpError(HttpError::Kind::cancelled, "the transfer was cancelled")));
    }
    for (auto id : resumed) {
        if (auto entry = running_.find(id); entry != running_.end()) {
            // The wait was the reader's; the idle time-out is for the sender.
            entry->second->lastActivity = Clock::now();
            // May hand the held bytes to the body stream at once, or pause again.
            curl_easy_pause(entry->second->easy.get(), CURLPAUSE_CONT);
        }
    }
}

// Ids not in running_ are ignored, which makes repeated cancels harmless. The transfer is moved
// out before its streams end, and it is destroyed only after its handle has left the multi handle.
void CurlTransferLoop::finish(std::uint64_t id, std::exception_ptr error) {
    auto entry = running_.find(id);
    if (entry == running_.end()) {
        return;
    }
    auto transfer = std::move(entry->second);
    running_.erase(entry);
    // Removing an unfinished transfer closes its connection.
    curl_multi_remove_handle(multi_.get(), transfer->easy.get());
    if (error) {
        transfer->fail(error);
    } else {
        transfer->deliverHead();
        transfer->body.finish();
    }
}

// Returns how long run may wait: the time to the nearest idle deadline, rounded up, and at most 60
// s. With deadlines 1.2 ms and 40 s away, it returns 2. Expired ids are collected first because
// finish erases from running_.
int CurlTransferLoop::expireIdleTransfers() {
    const auto now = Clock::now();
    auto wait = std::chrono::milliseconds(60'000);
    std::vector<std::uint64_t> expired;
    for (const auto& [id, transfer] : running_) {
        const auto deadline = transfer->lastActivity + transfer->idleTimeout;
        if (deadline <= now) {
            expired.push_back(id);
        } else {
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        }
    }
    for (auto id : expired) {
        finish(id, std::make_exception_ptr(HttpError(HttpError::Kind::timedOut,
                                                     "no data moved within the idle time-out")));
    }
    return static_cast<int>(wait.count());
}

// Each round takes queued work, lets libcurl move data, finishes what completed, expires idle
// transfers, then sleeps until data arrives, a wake-up comes or the next deadline passes.
void CurlTransferLoop::run() {
    for (;;) {
        // Runs before the stop check, so work queued up to the stop enters running_ and is ended
        // as cancelled below.
        takeRequests();
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                break;
            }
        }
        int stillRunning = 0;
        curl_multi_perform(multi_.get(), &stillRunning);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            const CURLcode result = message->data.result;
            finish(transfer->id,
                   result == CURLE_OK
                       ? nullptr
                       : std::make_exception_ptr(errorFor(result, transfer->errorText.data())));
        }
        const int wait = expireIdleTransfers();
        curl_multi_poll(multi_.get(), nullptr, 0, wait, nullptr);
    }
    const auto error = std::make_exception_ptr(
        HttpError(HttpError::Kind::cancelled, "the HTTP client was shut down"));
    // finish erases each entry, so repeatedly taking the first one until none are left ends them
    // all.
    while (!running_.empty()) {
        finish(running_.begin()->first, error);
    }
    std::lock_guard lock(mutex_);
    incoming_.clear(); // their sinks end the streams with an error
}

} // namespace Platform
