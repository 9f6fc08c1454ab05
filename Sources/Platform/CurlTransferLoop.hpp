#pragma once

#include "Platform/AsyncStream.hpp"
#include "Platform/HttpClient.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform {

// The status code and header fields of a response as the client received them, before its body.
struct ReceivedResponseHead {
    long status = 0;
    HttpHeaders headers;
};

// Runs libcurl transfers on a thread of its own (one curl multi handle); thread-safe. A transfer
// whose body stream is full pauses (libcurl stops reading its connection) until the reader makes
// room, so a reader that falls behind holds the sender back instead of being buffered for.
class CurlTransferLoop : public std::enable_shared_from_this<CurlTransferLoop> {
public:
    CurlTransferLoop();
    // Ends every transfer with `cancelled` and joins the thread.
    ~CurlTransferLoop();
    CurlTransferLoop(const CurlTransferLoop&) = delete;
    CurlTransferLoop& operator=(const CurlTransferLoop&) = delete;

    std::uint64_t newTransferId() { return nextId_++; }

    // Starts a transfer. The head sink gets the response head once (or the failure before it);
    // the body sink gets the body as it arrives and its end. Throws HttpError (invalidRequest)
    // for a request that cannot be sent.
    void start(std::uint64_t id, HttpRequest request,
               AsyncStream<ReceivedResponseHead>::Sink head, AsyncStream<std::string>::Sink body);

    // Stops a transfer and closes its connection; unknown or finished ids are ignored.
    void cancel(std::uint64_t id);
    // Goes on with a transfer paused for a full body stream; unknown or finished ids are
    // ignored.
    void resume(std::uint64_t id);

    struct Transfer;

private:
    void run();
    void takeRequests();
    void finish(std::uint64_t id, std::exception_ptr error);
    int expireIdleTransfers();

    struct MultiDeleter {
        void operator()(void* multi) const;
    };

    std::unique_ptr<void, MultiDeleter> multi_;
    std::atomic<std::uint64_t> nextId_{1};

    std::mutex mutex_; // guards the four members below
    std::vector<std::unique_ptr<Transfer>> incoming_;
    std::vector<std::uint64_t> cancelled_;
    std::vector<std::uint64_t> resumed_;
    bool stopping_ = false;

    std::map<std::uint64_t, std::unique_ptr<Transfer>> running_; // the loop's thread only
    std::thread thread_;
};

} // namespace Platform
