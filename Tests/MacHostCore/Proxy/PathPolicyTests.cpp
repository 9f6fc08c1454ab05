/*
 * Runs every target in one table through two PathPolicy instances, one with the dangerous
 * endpoints locked and one with them unlocked, and compares each verdict. The rows set out the
 * rules. Listed model-server paths pass with any query. The dangerous ones pass only when
 * unlocked. Everything else is matched exactly as received. "/v1" admits itself and anything below
 * it. Any dot segment, or any percent-encoded dot or slash, is unknown even under "/v1".
 */
#include "MacHostCore/Proxy/PathPolicy.hpp"

#include <gtest/gtest.h>

namespace MacHostCore {
namespace {

using Verdict = PathPolicy::Verdict;

struct Case {
    const char* target;
    Verdict locked;   // dangerous endpoints locked
    Verdict unlocked; // dangerous endpoints unlocked
};

TEST(PathPolicy, JudgesTargets) {
    constexpr auto ok = Verdict::allowed;
    constexpr auto unknown = Verdict::blockedUnknown;
    constexpr auto dangerous = Verdict::blockedDangerous;
    const Case cases[] = {
        // the listed model-server paths
        {"/api/chat", ok, ok},
        {"/api/generate", ok, ok},
        {"/api/tags", ok, ok},
        {"/api/show", ok, ok},
        {"/api/embeddings", ok, ok},
        {"/api/chat?stream=false", ok, ok},
        {"/api/tags?", ok, ok},
        {"?/api/tags", ok, ok},
        {"?\?/api/tags?x", ok, ok},
        // the dangerous ones
        {"/api/pull", dangerous, ok},
        {"/api/push", dangerous, ok},
        {"/api/create", dangerous, ok},
        {"/api/copy", dangerous, ok},
        {"/api/delete", dangerous, ok},
        {"/api/delete?name=x", dangerous, ok},
        // compared exactly as received
        {"/api/chat/", unknown, unknown},
        {"/API/chat", unknown, unknown},
        {"//api/chat", unknown, unknown},
        {"/api/ps", unknown, unknown},
        {"/api/version", unknown, unknown},
        {"/", unknown, unknown},
        {"", unknown, unknown},
        {"?", unknown, unknown},
        {"?\?\?", unknown, unknown},
        {"*", unknown, unknown},
        {"http://127.0.0.1:11434/api/chat", unknown, unknown},
        // the "/v1" rule
        {"/v1", ok, ok},
        {"/v1/", ok, ok},
        {"/v1?x=1", ok, ok},
        {"/v1/chat/completions", ok, ok},
        {"/v1/models/llama3.2:latest", ok, ok},
        {"/v1/models?next=../..", ok, ok},
        {"/v10", unknown, unknown},
        {"/v1x/chat", unknown, unknown},
        // paths that could resolve to another path are never allowed
        {"/v1/../api/pull", unknown, unknown},
        {"/v1/..", unknown, unknown},
        {"/v1/./chat/completions", unknown, unknown},
        {"/api/./pull", unknown, unknown},
        {"/v1/%2e%2e/api/delete", unknown, unknown},
        {"/v1/%2E%2E/api/delete", unknown, unknown},
        {"/v1/.%2e/api/delete", unknown, unknown},
        {"/v1/models%2fx", unknown, unknown},
        {"/v1/models%2Fx", unknown, unknown},
        {"/v1/models/%2e", unknown, unknown},
    };
    // The constructor's flag unlocks the dangerous endpoints, so false gives the locked policy.
    const PathPolicy locked(false);
    const PathPolicy unlocked(true);
    for (const auto& c : cases) {
        // The target is quoted in the failure message, so an empty target still shows up as "".
        EXPECT_EQ(locked.verdict(c.target), c.locked) << '"' << c.target << "\" locked";
        EXPECT_EQ(unlocked.verdict(c.target), c.unlocked) << '"' << c.target << "\" unlocked";
    }
}

} // namespace
} // namespace MacHostCore
