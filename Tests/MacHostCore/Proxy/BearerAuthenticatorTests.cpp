/*
 * Checks how BearerAuthenticator judges an optional Authorization header value against the key it
 * was built with. The table shows the form it accepts: optional leading spaces, the scheme in any
 * letter case, exactly one space, then the key matched byte for byte, with nothing after it.
 */
#include "MacHostCore/Proxy/BearerAuthenticator.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace MacHostCore {
namespace {

// One table row: a label printed on failure, the header value (nullopt for a request without one),
// and whether it must be admitted.
struct Case {
    const char* name;
    std::optional<std::string> header;
    bool admitted;
};

TEST(BearerAuthenticator, JudgesHeadersAgainstTheKey) {
    const BearerAuthenticator authenticator("sk-qz-secret");
    const Case cases[] = {
        {"no header", std::nullopt, false},
        {"empty header", "", false},
        {"only the scheme", "Bearer", false},
        {"scheme and one space", "Bearer ", false},
        {"other scheme", "Basic sk-qz-secret", false},
        {"exact", "Bearer sk-qz-secret", true},
        {"lower-case scheme", "bearer sk-qz-secret", true},
        {"upper-case scheme", "BEARER sk-qz-secret", true},
        {"mixed-case scheme", "bEaReR sk-qz-secret", true},
        {"spaces before the scheme", "   Bearer sk-qz-secret", true},
        {"two spaces before the key", "Bearer  sk-qz-secret", false},
        {"space after the key", "Bearer sk-qz-secret ", false},
        {"tab as separator", "Bearer\tsk-qz-secret", false},
        {"last byte differs", "Bearer sk-qz-secreT", false},
        {"first byte differs", "Bearer Sk-qz-secret", false},
        {"key too short", "Bearer sk-qz-secre", false},
        {"key too long", "Bearer sk-qz-secrets", false},
        {"scheme followed only by spaces", "Bearer    ", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(authenticator.authorize(c.header), c.admitted) << c.name;
    }
}

// Headers that end right after the scheme or the single space have an empty key part, and they
// must still be refused when the expected key is empty.
TEST(BearerAuthenticator, EmptyExpectedKeyAdmitsNothing) {
    const BearerAuthenticator authenticator("");
    for (const char* header : {"Bearer", "Bearer ", "Bearer x", ""}) {
        EXPECT_FALSE(authenticator.authorize(std::string(header))) << header;
    }
}

// The key holds non-ASCII characters, and the plain ASCII look-alike differs in its bytes, so it
// must fail.
TEST(BearerAuthenticator, ComparesMultiByteKeysByTheirBytes) {
    const BearerAuthenticator authenticator("clé-ünï");
    EXPECT_TRUE(authenticator.authorize("Bearer clé-ünï"));
    EXPECT_FALSE(authenticator.authorize("Bearer cle-uni"));
}

} // namespace
} // namespace MacHostCore
