/*
 * Checks describe(), which turns an exception_ptr into text: OllamaClientError and TunnelError are
 * named by their case, with any payload in parentheses and string payloads quoted and escaped.
 * Other exceptions keep their what() text, and a thrown value that is not an exception becomes
 * "unknown error". It also checks that the what() sentences shown to people stay separate from
 * these descriptions.
 */
#include "RelayCore/Support/ErrorDescription.hpp"
#include "RelayCore/Transport/TunnelError.hpp"
#include "Shared/Crypto/CryptoError.hpp"
#include "Shared/OllamaClientError.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace RelayCore {
namespace {

using Shared::OllamaClientError;

TEST(ErrorDescriptionTests, OwnErrorsAreNamedByCaseAndPayloadOthersKeepTheirWording) {
    struct Case {
        std::string name;
        std::exception_ptr error;
        std::string text;
    };
    const std::vector<Case> cases{
        {"status with a body",
         std::make_exception_ptr(OllamaClientError::httpStatus(429, "slow down")),
         R"(httpStatus(429, body: "slow down"))"},
        {"status without a body", std::make_exception_ptr(OllamaClientError::httpStatus(404, "")),
         R"(httpStatus(404, body: ""))"},
        {"quotes and backslashes in the body",
         std::make_exception_ptr(
             OllamaClientError::httpStatus(500, R"({"error":"bad path C:\tmp"})")),
         R"(httpStatus(500, body: "{\"error\":\"bad path C:\\tmp\"}"))"},
        {"line breaks, tabs and other control characters",
         std::make_exception_ptr(OllamaClientError::httpStatus(502, "one\ntwo\r\tit's\x1b.")),
         R"(httpStatus(502, body: "one\ntwo\r\tit\'s\u{1B}."))"},
        {"text beyond ASCII stands for itself",
         std::make_exception_ptr(OllamaClientError::httpStatus(503, "über → 忙")),
         R"(httpStatus(503, body: "über → 忙"))"},
        {"invalid response", std::make_exception_ptr(OllamaClientError::invalidResponse()),
         "invalidResponse"},
        {"remote", std::make_exception_ptr(TunnelError::remote(R"(say "hi")")),
         R"(remote("say \"hi\""))"},
        {"no response", std::make_exception_ptr(TunnelError::noResponse()), "noResponse"},
        {"not started", std::make_exception_ptr(TunnelError::notStarted()), "notStarted"},
        {"platform error", std::make_exception_ptr(std::runtime_error("connection refused")),
         "connection refused"},
        {"crypto error",
         std::make_exception_ptr(
             Shared::CryptoError(Shared::CryptoError::Kind::authenticationFailure)),
         Shared::CryptoError(Shared::CryptoError::Kind::authenticationFailure).what()},
        {"not an exception", std::make_exception_ptr(42), "unknown error"},
    };
    // Each case's name is printed with a mismatch, so a failing row can be told apart.
    for (const auto& test : cases) {
        EXPECT_EQ(describe(test.error), test.text) << test.name;
    }
}

// what() gives a readable sentence, unlike describe()'s case-and-payload form: status 429 with
// body "slow down" reads "...HTTP status 429: slow down".
TEST(ErrorDescriptionTests, TheSentencesShownToPeopleStayAsTheyWere) {
    EXPECT_STREQ(OllamaClientError::httpStatus(429, "slow down").what(),
                 "the model server answered with HTTP status 429: slow down");
    EXPECT_STREQ(OllamaClientError::invalidResponse().what(),
                 "the model server's answer is not valid");
}

} // namespace
} // namespace RelayCore
