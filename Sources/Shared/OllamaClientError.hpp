#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Shared {

// A model server's answer that the client cannot use.
class OllamaClientError : public std::runtime_error {
public:
    enum class Kind {
        httpStatus,      // a status other than 200; for a chat, with the start of the body
        invalidResponse, // not an HTTP answer, a model list that does not decode, or a chat
                         // answer with a line that is not JSON or longer than a line may be
        incompleteAnswer // a chat answer that ended before its done line, with the reason
    };

    static OllamaClientError httpStatus(std::int64_t status, std::string body);
    static OllamaClientError invalidResponse();
    // `reason` is the model server's own error text when it sent one in the answer.
    static OllamaClientError incompleteAnswer(std::string reason);

    Kind kind() const noexcept { return kind_; }
    std::int64_t status() const noexcept { return status_; }
    // The start of an error answer (httpStatus), or the reason (incompleteAnswer).
    const std::string& body() const noexcept { return body_; }

    friend bool operator==(const OllamaClientError& lhs, const OllamaClientError& rhs) {
        return lhs.kind_ == rhs.kind_ && lhs.status_ == rhs.status_ && lhs.body_ == rhs.body_;
    }

private:
    OllamaClientError(Kind kind, std::int64_t status, std::string body);

    Kind kind_;
    std::int64_t status_;
    std::string body_;
};

// The error as a failure chunk names it: its case with the payload values, as in
// httpStatus(429, body: "busy"), invalidResponse or incompleteAnswer(reason: "…"). what() is the
// sentence for people.
std::string textualDescription(const OllamaClientError& error);

} // namespace Shared
