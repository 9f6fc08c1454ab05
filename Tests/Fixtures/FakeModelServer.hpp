#pragma once

// A stand-in for the local model server, for tests: a small HTTP/1.1 server on an ephemeral
// 127.0.0.1 port, running on its own thread.
//
//   Fixtures::FakeModelServer server;                       // listening once constructed
//   server.setReply("/api/tags", FakeReply::tags({"llama3.2:latest"}));
//   ... point the code under test at server.baseUrl() ...
//   auto seen = server.waitForRequest(0);                   // the request head and body it got
//
// Out of the box it answers "/api/tags", "/api/show", "/api/chat" (newline-delimited JSON,
// chunked) and "/v1/chat/completions" (server-sent events) with small canned answers, and any
// other path with 404 "404 page not found". A reply can be delayed, paused until resume(),
// made endless, preceded by interim (1xx) answers, or made to hang or die before or during the
// answer. Requests on one connection are answered in order; the connection stays open after an
// answer unless the client asks to close it or the reply is framed by closing.
//
// HEAD is answered like GET without the body: the same head, "Content-Length" included. A
// request with "Expect: 100-continue" gets "100 Continue" as soon as its head has arrived
// (unless its body arrived first), after the answers to the requests before it.
//
// Pacing a stream, to see the first line arrive before the rest is sent:
//   auto reply = FakeReply::ndjson({chatLine("Hel"), chatLine("lo"), chatDoneLine()});
//   reply.pauseBeforePart = 1;            // send the head and the first line, then wait
//   server.setReply("/api/chat", reply);
//   ... read the first line ...; server.resume(); ... read the rest ...

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Fixtures {

using namespace std::chrono_literals;

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string target;  // as on the request line, query included
    std::string version; // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers; // in order, as received
    std::string body;                                         // de-chunked

    // First value of a header, name matched without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    std::size_t headerCount(std::string_view name) const;
};

// How the server answers one path.
struct FakeReply {
    enum class Framing {
        contentLength, // "Content-Length" with the total of all parts
        chunked,       // "Transfer-Encoding: chunked", one chunk per part
        untilClose     // no length; the server closes the connection after the last part
    };
    enum class Fault {
        none,
        hangBeforeHead, // read the request, then answer nothing until the client leaves
        dieBeforeHead,  // read the request, then close the connection
        hangAfterParts, // send the head and faultAfterParts parts, then send nothing more
        dieAfterParts   // send the head and faultAfterParts parts, then close the connection
    };

    // An interim answer sent before the final head.
    struct Interim {
        int status = 103;
        std::vector<std::pair<std::string, std::string>> headers;
    };

    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/json"}};
    std::vector<Interim> interim;   // in order, before the head
    std::vector<std::string> parts; // body parts, each written on its own
    Framing framing = Framing::contentLength;
    std::chrono::milliseconds headDelay{0}; // before the head
    std::chrono::milliseconds partDelay{0}; // before every part after the first
    // Hold the answer before writing this part (0 = before the first) until resume().
    std::optional<std::size_t> pauseBeforePart;
    bool repeatParts = false; // cycle through the parts forever (needs chunked or untilClose)
    Fault fault = Fault::none;
    std::size_t faultAfterParts = 0;

    static FakeReply json(std::string body, int status = 200);
    static FakeReply text(std::string body, int status);
    // Chunked "application/x-ndjson", one line per part ("\n" appended).
    static FakeReply ndjson(std::vector<std::string> lines, int status = 200);
    // Chunked "text/event-stream", one "data: <event>\n\n" per part.
    static FakeReply sse(std::vector<std::string> events);
    // {"models":[{"name":…,"model":…,…}]} in the given order.
    static FakeReply tags(const std::vector<std::string>& models);
    // {"capabilities":[…],"details":{…},"model_info":{"<family>.context_length":…}}.
    static FakeReply show(const std::vector<std::string>& capabilities,
                          std::string family = "llama", std::string parameterSize = "3.2B",
                          std::string quantization = "Q4_K_M",
                          std::optional<std::int64_t> contextLength = 131072);
};

// Lines of a streamed "/api/chat" answer.
std::string chatLine(std::string_view content, std::string_view thinking = {},
                     std::string_view model = "llama3.2:latest");
std::string chatDoneLine(std::optional<std::int64_t> evalCount = 12,
                         std::optional<std::int64_t> evalDuration = 240'000'000,
                         std::optional<std::int64_t> totalDuration = 400'000'000,
                         std::string_view model = "llama3.2:latest");
// One "/v1/chat/completions" streaming event (the JSON after "data: ").
std::string completionChunk(std::string_view content, bool last = false,
                            std::string_view model = "llama3.2:latest");

class FakeModelServer {
public:
    // Listens on 127.0.0.1, on `port` or, when 0, an ephemeral port.
    explicit FakeModelServer(std::uint16_t port = 0);
    ~FakeModelServer(); // stops like stop()
    FakeModelServer(const FakeModelServer&) = delete;
    FakeModelServer& operator=(const FakeModelServer&) = delete;

    std::uint16_t port() const;
    std::string baseUrl() const; // "http://127.0.0.1:<port>"

    // Answer requests whose path (target before "?") is `path` with `reply` from now on.
    void setReply(std::string path, FakeReply reply);

    // Releases the oldest answer held at its pauseBeforePart (or, if none is held yet, the next
    // one that gets there).
    void resume();

    // Closes the listener and every connection at once, as a crashed server would.
    void stop();

    std::vector<RecordedRequest> requests() const;
    // The request with this index (0 = first received), once it has fully arrived.
    std::optional<RecordedRequest> waitForRequest(std::size_t index,
                                                  std::chrono::milliseconds timeout = 10s) const;

    // Connections the client closed while an answer to it was pending (a cancelled request).
    std::size_t cancelledAnswers() const;
    bool waitForCancelledAnswers(std::size_t count, std::chrono::milliseconds timeout = 10s) const;

    // Connections that have ended, whoever closed them.
    std::size_t closedConnections() const;
    bool waitForClosedConnections(std::size_t count, std::chrono::milliseconds timeout = 10s) const;

    // Bytes written to clients so far, on every connection; a client that stops reading holds
    // this back once the sockets' buffers are full.
    std::size_t sentBytes() const;
    bool waitForSentBytes(std::size_t count, std::chrono::milliseconds timeout = 10s) const;

    class Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace Fixtures
