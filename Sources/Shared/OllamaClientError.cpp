/*
 * Builds the model-server error from a kind, an HTTP status and a body text, and gives it two
 * texts. The first is the sentence for people, computed once in the constructor and passed to
 * runtime_error. The second is the case-and-payload form that textualDescription builds for
 * failure chunks. The factories decide which fields each kind fills: only httpStatus sets a
 * status, invalidResponse leaves status 0 and the body empty, and incompleteAnswer keeps its
 * reason in the body field.
 */
#include "Shared/OllamaClientError.hpp"

#include "Shared/RemoteMessages/FailureText.hpp"

#include <utility>

namespace Shared {

namespace {

std::string describe(OllamaClientError::Kind kind, std::int64_t status, const std::string& body) {
    switch (kind) {
    case OllamaClientError::Kind::invalidResponse:
        return "the model server's answer is not valid";
    case OllamaClientError::Kind::incompleteAnswer:
        return "the model server's answer broke off: " + body;
    case OllamaClientError::Kind::httpStatus:
        break;
    }
    // Only httpStatus gets here. Status 429 with body "busy" gives "the model server answered with
    // HTTP status 429: busy", and an empty body leaves out the colon and everything after it.
    std::string text = "the model server answered with HTTP status " + std::to_string(status);
    if (!body.empty()) {
        text += ": " + body;
    }
    return text;
}

} // namespace

OllamaClientError::OllamaClientError(Kind kind, std::int64_t status, std::string body)
    : std::runtime_error(describe(kind, status, body)), kind_(kind), status_(status),
      body_(std::move(body)) {
}

OllamaClientError OllamaClientError::httpStatus(std::int64_t status, std::string body) {
    return OllamaClientError(Kind::httpStatus, status, std::move(body));
}

OllamaClientError OllamaClientError::invalidResponse() {
    return OllamaClientError(Kind::invalidResponse, 0, {});
}

OllamaClientError OllamaClientError::incompleteAnswer(std::string reason) {
    return OllamaClientError(Kind::incompleteAnswer, 0, std::move(reason));
}

// Payloads go through quotedText, so a body of {"error":"x"} shows up as "{\"error\":\"x\"}"
// inside the parentheses, and the reader can tell where it ends.
std::string textualDescription(const OllamaClientError& error) {
    switch (error.kind()) {
    case OllamaClientError::Kind::httpStatus:
        return "httpStatus(" + std::to_string(error.status()) +
               ", body: " + quotedText(error.body()) + ")";
    case OllamaClientError::Kind::invalidResponse:
        return "invalidResponse";
    case OllamaClientError::Kind::incompleteAnswer:
        return "incompleteAnswer(reason: " + quotedText(error.body()) + ")";
    }
    return {};
}

} // namespace Shared
