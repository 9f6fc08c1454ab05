#pragma once

#include "MacHostCore/Proxy/HttpHead.hpp"

#include <llhttp.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace MacHostCore {

// Incremental HTTP/1.1 parser (llhttp) that hands over a message as its parts: the head, the body
// bytes as they arrive (de-chunked), and the end with any trailers.
class HttpParser {
public:
    enum class Kind { request, response };

    class Listener {
    public:
        virtual void onRequestHead(HttpRequestHead&& head) = 0;
        virtual void onResponseHead(HttpResponseHead&& head) = 0;
        virtual void onBody(std::string_view bytes) = 0;
        // Returns false to pause parsing right after this message.
        virtual bool onEnd(HeaderFields&& trailers) = 0;

        virtual ~Listener() = default;
    };

    enum class Status { ok, paused, failed };
    struct Result {
        Status status;
        std::size_t consumed; // bytes parsed; the rest must be handed in again after resume()
    };

    // A head (request line or status line and header lines, every byte counted) larger than
    // `maxHeadSize`, or with more than `maxHeaderLines` header lines, fails; so do trailers
    // beyond what is left of either.
    HttpParser(Kind kind, Listener& listener, std::size_t maxHeadSize = 256 * 1024,
               std::size_t maxHeaderLines = 100);
    HttpParser(const HttpParser&) = delete;
    HttpParser& operator=(const HttpParser&) = delete;

    Result execute(std::string_view data);
    void resume();
    // The peer closed: ends a message whose body runs until the close. False when that leaves a
    // message incomplete.
    bool finish();

    // The next response answers a HEAD request, so no body follows its head.
    void expectBodylessResponse() { expectBodyless_ = true; }
    // Whether the connection may carry another message after the current one.
    bool keepAlive() const;
    std::string errorReason() const;

private:
    static HttpParser& self(llhttp_t* parser);
    // Counts the head's bytes up to the end of this span, the syntax before it included.
    int addHeadBytes(const char* at, std::size_t count);
    int addHeaderLine();
    int onHeadersComplete();
    int onMessageComplete();

    Kind kind_;
    Listener& listener_;
    std::size_t maxHeadSize_;
    std::size_t maxHeaderLines_;
    llhttp_settings_t settings_{};
    llhttp_t parser_{};
    std::size_t headSize_ = 0;
    std::size_t headerLines_ = 0;
    const char* countedTo_ = nullptr; // within the input of the current execute()
    bool inHead_ = false;
    bool inField_ = false;
    bool expectBodyless_ = false;
    bool informational_ = false;
    std::string method_;
    std::string target_;
    std::string reason_;
    HeaderFields headers_;
    HeaderFields trailers_;
};

} // namespace MacHostCore
