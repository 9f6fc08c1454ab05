/*
 * Tests OllamaDetector against a fake model server and a temporary folder of install places. Each
 * detect call builds a new detector over one shared HttpClient, runs its coroutine to the end on
 * its own io_context and returns the state. An answer of 200 on /api/tags counts as running, with
 * the model names it lists. Error statuses, answers slower than the timeout and refused
 * connections fall back to the candidate paths, which decide between installed but not running and
 * not installed.
 */
#include "Fixtures/FakeModelServer.hpp"
#include "MacHostCore/Detector/OllamaDetector.hpp"
#include "Platform/HttpClient.hpp"
#include "Support/TemporaryFolder.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace MacHostCore {
namespace {

using Fixtures::FakeModelServer;
using Fixtures::FakeReply;
using namespace std::chrono_literals;

class OllamaDetectorTests : public testing::Test {
protected:
    // The timeout defaults to 1 s; the hanging replies pass 200 ms so the tests stay short.
    OllamaState detect(const std::string& baseURL, std::vector<std::string> candidates = {},
                       std::chrono::duration<double> timeout = 1s) {
        const OllamaDetector detector(client_, baseURL, std::move(candidates), timeout);
        asio::io_context context;
        std::optional<OllamaState> state;
        asio::co_spawn(
            context, [&]() -> asio::awaitable<void> { state = co_await detector.detect(); },
            [](std::exception_ptr failure) {
                if (failure) {
                    std::rethrow_exception(failure);
                }
            });
        context.run();
        // value() throws if the coroutine never set a state.
        return state.value();
    }

    std::shared_ptr<Platform::HttpClient> client_ = std::make_shared<Platform::HttpClient>();
    FakeModelServer server_;
    PlatformTests::TemporaryFolder directory_;
};

TEST_F(OllamaDetectorTests, RunningServerListsItsModelsInItsOrder) {
    // The repeated name is kept, checking that the list is neither sorted nor deduplicated.
    server_.setReply("/api/tags", FakeReply::tags({"qwen3:8b", "llama3.2:latest", "qwen3:8b"}));
    EXPECT_EQ(detect(server_.baseUrl()),
              OllamaState::running({"qwen3:8b", "llama3.2:latest", "qwen3:8b"}));
    // A trailing slash on the base URL must still request exactly /api/tags, as the target check
    // below confirms.
    EXPECT_EQ(detect(server_.baseUrl() + "/"),
              OllamaState::running({"qwen3:8b", "llama3.2:latest", "qwen3:8b"}));

    const auto requests = server_.requests();
    // Two detect calls give exactly two requests, so each detection asks only once.
    ASSERT_EQ(requests.size(), 2U);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "/api/tags");
    }
}

TEST_F(OllamaDetectorTests, AnyOtherAnswerOf200CountsAsRunningWithoutModels) {
    // Empty, malformed and wrongly typed bodies all count as running with no models. An entry
    // keyed "model" is ignored, and one non-string name empties the whole list, not just its own
    // entry.
    for (const std::string body :
         {R"({"models":[]})", R"({})", R"({"models":null})", R"({"models":{}})",
          R"({"models":[{"model":"llama3"}]})", R"({"models":[{"name":"a"},{"name":7}]})", "[]",
          "not json", ""}) {
        SCOPED_TRACE(body);
        server_.setReply("/api/tags", FakeReply::json(body));
        EXPECT_EQ(detect(server_.baseUrl()), OllamaState::running({}));
    }
}

TEST_F(OllamaDetectorTests, ErrorStatusesAndSlowAnswersCountAsNoAnswer) {
    const auto installed = (directory_.path() / ".ollama").string();
    std::filesystem::create_directory(installed);

    FakeReply hangsBeforeHead = FakeReply::tags({"llama3.2:latest"});
    // One reply never sends its head; the other sends the head and the first body part, then
    // hangs, so only the timeout ends the read.
    hangsBeforeHead.fault = FakeReply::Fault::hangBeforeHead;
    FakeReply hangsInBody = FakeReply::json(R"({"models":[{"name":"llama3.2:latest"}]})");
    hangsInBody.parts = {R"({"models":[)", R"({"name":"llama3.2:latest"}]})"};
    hangsInBody.fault = FakeReply::Fault::hangAfterParts;
    hangsInBody.faultAfterParts = 1;

    for (const auto& reply :
         {FakeReply::text("404 page not found", 404), FakeReply::json(R"({"error":"boom"})", 500),
          hangsBeforeHead, hangsInBody}) {
        SCOPED_TRACE(reply.status);
        server_.setReply("/api/tags", reply);
        // With no candidates, no answer means not installed; with an existing .ollama folder as a
        // candidate it means installed but not running.
        EXPECT_EQ(detect(server_.baseUrl(), {}, 200ms), OllamaState::notInstalled());
        EXPECT_EQ(detect(server_.baseUrl(), {installed}, 200ms),
                  OllamaState::installedNotRunning());
    }
}

TEST_F(OllamaDetectorTests, ClosedPortFallsBackToTheInstallPlaces) {
    // A bound socket that does not listen refuses every connection.
    asio::io_context context;
    // Port 0 lets the system pick a free port. The socket stays bound but never listens, so
    // connections to it are refused and nothing else can take the port meanwhile.
    asio::ip::tcp::socket closed(context,
                                 asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const auto baseURL = "http://127.0.0.1:" + std::to_string(closed.local_endpoint().port());

    const auto& root = directory_.path();
    std::filesystem::create_directories(root / "home" / ".ollama");
    std::ofstream(root / "ollama") << "binary";
    // A link to a path that does not exist: the cases expect it to count as missing, not as
    // installed.
    std::filesystem::create_symlink(root / "gone", root / "dangling");
    const auto path = [&](const char* name) { return (root / name).string(); };

    struct Case {
        std::vector<std::string> candidates;
        OllamaState expected;
    };
    // A list of only missing paths, or of none, means not installed; one existing file or folder
    // among them is enough for installed but not running.
    const std::vector<Case> cases = {
        {{}, OllamaState::notInstalled()},
        {{path("missing"), path("dangling")}, OllamaState::notInstalled()},
        {{path("missing"), path("ollama")}, OllamaState::installedNotRunning()},
        {{path("home/.ollama")}, OllamaState::installedNotRunning()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detect(baseURL, c.candidates), c.expected);
    }
}

TEST(OllamaDetectorDefaults, CandidatesKeepTheFourUsualPlacesFirst) {
    const auto& candidates = OllamaDetector::defaultBinaryCandidates();
    // There must be more than four, so the first four can be compared as a fixed prefix.
    ASSERT_GT(candidates.size(), 4U);
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const std::vector<std::string> usual = {"/usr/local/bin/ollama", "/opt/homebrew/bin/ollama",
                                            "/Applications/Ollama.app",
                                            std::string(home) + "/.ollama"};
    EXPECT_EQ(std::vector<std::string>(candidates.begin(), candidates.begin() + 4), usual);
    // A second call gives the same object, so the list is built once and kept.
    EXPECT_EQ(&OllamaDetector::defaultBinaryCandidates(), &candidates);
}

} // namespace
} // namespace MacHostCore
