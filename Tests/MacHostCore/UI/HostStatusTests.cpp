/*
 * Checks how HostStatus is derived from the model server's state, the proxy port and the tunnel
 * URL, and what each resulting status shows in the menu. A first table fixes the precedence. An
 * Ollama that is not installed or not running wins over any port or URL. A running one without a
 * port is ready even with a URL. A port alone gives serving, and a port plus a URL gives exposed.
 * A second table pins each status's title, symbol name and proxy flag. A last test checks that
 * equality compares kind and every payload, models in order.
 */
#include "MacHostCore/UI/HostStatus.hpp"

#include <gtest/gtest.h>

namespace MacHostCore {
namespace {

const std::vector<std::string> models = {"llama3:8b", "qwen2.5:7b", "llama3:8b"};
const std::string tunnelURL = "https://quiet-river-1234.trycloudflare.com";

TEST(HostStatusTests, ModelServerStateComesFirstThenProxyThenTunnel) {
    struct Case {
        OllamaState ollama;
        std::optional<std::int64_t> port;
        std::optional<std::string> url;
        HostStatus expected;
    };
    // Port 0 and an empty model list still count as serving: only a missing port leaves the status
    // at ready.
    const std::vector<Case> cases = {
        {OllamaState::notInstalled(), 11435, tunnelURL, HostStatus::ollamaNotInstalled()},
        {OllamaState::notInstalled(), std::nullopt, std::nullopt, HostStatus::ollamaNotInstalled()},
        {OllamaState::installedNotRunning(), 11435, tunnelURL, HostStatus::ollamaNotRunning()},
        {OllamaState::installedNotRunning(), std::nullopt, std::nullopt,
         HostStatus::ollamaNotRunning()},
        {OllamaState::running(models), std::nullopt, std::nullopt, HostStatus::ready(models)},
        {OllamaState::running(models), std::nullopt, tunnelURL, HostStatus::ready(models)},
        {OllamaState::running(models), 11435, std::nullopt, HostStatus::serving(models, 11435)},
        {OllamaState::running(models), 11435, tunnelURL,
         HostStatus::exposed(models, 11435, tunnelURL)},
        {OllamaState::running({}), 0, std::nullopt, HostStatus::serving({}, 0)},
    };
    for (const auto& c : cases) {
        const HostStatus status(c.ollama, c.port, c.url);
        // The expected kind is printed as a number so that a failing row can be identified.
        EXPECT_EQ(status, c.expected) << static_cast<int>(c.expected.kind());
        // The model list is compared on its own as well, against the list carried by the expected
        // status.
        EXPECT_EQ(status.models(), c.expected.models());
    }
}

TEST(HostStatusTests, TitlesSymbolsAndProxyFlagPerCase) {
    struct Case {
        HostStatus status;
        std::string title;
        std::string symbol;
        bool proxyRunning;
    };
    // The exposed title shows only the tunnel URL's host: no scheme, credentials, port, path,
    // query or fragment, and an IPv6 host loses its brackets. A URL without a host, and text that
    // is not a URL, appear whole.
    const std::vector<Case> cases = {
        {HostStatus::ready(models), "就绪 (代理未开启)", "shield", false},
        {HostStatus::serving(models, 11435), "服务中 127.0.0.1:11435", "shield.checkered", true},
        {HostStatus::exposed(models, 11435, tunnelURL),
         "公网暴露中 quiet-river-1234.trycloudflare.com", "dot.radiowaves.left.and.right", true},
        {HostStatus::exposed({}, 1, "https://user:pw@[::1]:8443/a?b#c"), "公网暴露中 ::1",
         "dot.radiowaves.left.and.right", true},
        {HostStatus::exposed({}, 1, "file:///tmp/tunnel"), "公网暴露中 file:///tmp/tunnel",
         "dot.radiowaves.left.and.right", true},
        {HostStatus::exposed({}, 1, "not a url"), "公网暴露中 not a url",
         "dot.radiowaves.left.and.right", true},
        {HostStatus::ollamaNotInstalled(), "未检测到 Ollama", "questionmark.circle", false},
        {HostStatus::ollamaNotRunning(), "Ollama 未运行", "moon.zzz", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status.menuTitle(), c.title);
        EXPECT_EQ(c.status.symbolName(), c.symbol);
        EXPECT_EQ(c.status.isProxyRunning(), c.proxyRunning) << c.title;
    }
}

TEST(HostStatusTests, EqualityComparesEveryPayloadInOrder) {
    EXPECT_EQ(HostStatus::ready({"a", "b"}), HostStatus::ready({"a", "b"}));
    // Model order counts. The same names in another order make a different status, and the same
    // holds for OllamaState below.
    EXPECT_NE(HostStatus::ready({"a", "b"}), HostStatus::ready({"b", "a"}));
    EXPECT_NE(HostStatus::serving({"a"}, 1), HostStatus::serving({"a"}, 2));
    EXPECT_NE(HostStatus::exposed({"a"}, 1, "https://x.example"),
              HostStatus::exposed({"a"}, 1, "https://y.example"));
    // Statuses of different kinds differ even when they carry the same models.
    EXPECT_NE(HostStatus::ready({}), HostStatus::serving({}, 1));
    EXPECT_NE(HostStatus::ollamaNotInstalled(), HostStatus::ollamaNotRunning());
    EXPECT_NE(OllamaState::running({"a", "b"}), OllamaState::running({"b", "a"}));
    EXPECT_EQ(OllamaState::running({"a", "a"}), OllamaState::running({"a", "a"}));
}

} // namespace
} // namespace MacHostCore
