/*
 * Runs two peers behind NAT routers in a NatLab, with a relay on the public side, and checks which
 * path the dialler ends up on. Each parameter case picks the NAT mapping, whether UDP between the
 * routers is dropped, and whether a direct path is expected. The relay starts first, then the
 * listener, which prints a ticket, then the dialler. The dialler answers each command written to
 * it with a key=value status line, which PeerStatus parses. A machine without root or the needed
 * tools skips the tests instead of failing them.
 */
#include "ChildProcess.hpp"
#include "NatLab.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <optional>
#include <sstream>
#include <string>

// Two endpoints in private networks behind NAT routers, each connected to a relay on the
// public side, in network namespaces of this machine. Needs root (and iproute2, nftables).

namespace {

// Given to both peers; port 3340 matches the relay's --listen address at 502.
constexpr const char* relayUrl = "http://192.0.2.1:3340";
constexpr const char* relayQuicPort = "7842";

// One status line of the dialling peer, as key=value words.
struct PeerStatus {
    // Because of operator[] assignment, a repeated key keeps its last value.
    std::map<std::string, std::string> fields;

    static PeerStatus parse(const std::string& line) {
        PeerStatus status;
        std::istringstream words(line);
        // Words split on whitespace. A word without '=' is dropped, and "a=b=c" gives key "a" and
        // value "b=c", since only the first '=' splits.
        for (std::string word; words >> word;) {
            auto equals = word.find('=');
            if (equals != std::string::npos) {
                status.fields[word.substr(0, equals)] = word.substr(equals + 1);
            }
        }
        return status;
    }

    // A missing key gives an empty string, which the tests read as "the peer did not report it",
    // as with elapsed_ms after a failed dial.
    std::string get(const std::string& key) const {
        auto found = fields.find(key);
        return found == fields.end() ? std::string() : found->second;
    }
    // The selected path: "direct/ADDRESS", "relay/URL" or "none/-".
    std::string selected() const { return get("selected"); }
    bool directTo(const std::string& ip) const {
        return selected().starts_with("direct/" + ip + ":");
    }
    // Datagrams the path to `ip` received; none when there is no such path.
    std::optional<std::uint64_t> receivedFrom(const std::string& ip) const {
        std::istringstream paths(get("paths"));
        for (std::string path; std::getline(paths, path, ',');) {
            if (path.starts_with(ip + ":")) {
                return std::stoull(path.substr(path.rfind('/') + 1));
            }
        }
        return std::nullopt;
    }
};

// Why this machine cannot run the lab, if it cannot.
std::optional<std::string> labUnavailable() {
    if (::geteuid() != 0) {
        return "network namespaces need root";
    }
    for (const char* tool : {"ip", "nft", "sysctl"}) {
        // `command -v` fails for a missing tool, and only the first missing tool is reported.
        if (!runCommand({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"})) {
            return std::string(tool) + " is not installed";
        }
    }
    return std::nullopt;
}

struct NatCase {
    const char* name;
    NatLab::Options lab;
    // Selects the branch of the test below: await a direct path, or check the relay is kept after
    // probing.
    bool becomesDirect;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const NatCase& natCase, std::ostream* out) {
    *out << natCase.name;
}

class NatTraversalTests : public ::testing::TestWithParam<NatCase> {
protected:
    void SetUp() override {
        if (auto reason = labUnavailable()) {
            GTEST_SKIP() << "NAT lab not available: " << *reason;
        }
        std::signal(SIGPIPE, SIG_IGN); // a child that died shows as a failed write
        try {
            // A NatLab that throws while being built leaves lab empty, and the test is skipped
            // rather than failed.
            lab.emplace(GetParam().lab);
        } catch (const std::exception& error) {
            lab.reset();
            GTEST_SKIP() << "NAT lab not available: " << error.what();
        }
    }

    std::optional<NatLab> lab;
};

TEST_P(NatTraversalTests, ConnectsThroughTheNatsOrStaysOnTheRelay) {
    ChildProcess relay(lab->publicNetwork().command({ZEMBLY_RELAY_PROGRAM, "--listen",
                                                     std::string(NatLab::relayIp) + ":3340",
                                                     "--quic-port", relayQuicPort}));
    // Both banner lines must appear, in this order, before any peer starts, so the peers find the
    // relay listening.
    ASSERT_TRUE(relay.readLine().starts_with("zembly-relay: listening"));
    ASSERT_TRUE(relay.readLine().starts_with("zembly-relay: address discovery"));

    ChildProcess listener(
        lab->hostB().command({P2P_PEER_PROGRAM, "serve", relayUrl, relayQuicPort}));
    auto ticket = listener.readLine();
    ASSERT_TRUE(ticket.starts_with("zt")) << ticket;

    ChildProcess dialler(
        lab->hostA().command({P2P_PEER_PROGRAM, "dial", ticket, relayUrl, relayQuicPort}));
    auto connected = PeerStatus::parse(dialler.readLine());
    // Without elapsed_ms the dial failed; the ASSERT stops the test before any command is written.
    ASSERT_FALSE(connected.get("elapsed_ms").empty()) << "the dial failed";
    std::cout << "connected after " << connected.get("elapsed_ms") << " ms\n";

    if (GetParam().becomesDirect) {
        dialler.writeLine("await-direct");
        auto direct = PeerStatus::parse(dialler.readLine());
        EXPECT_TRUE(direct.directTo(NatLab::publicIpB)) << direct.selected();
        std::cout << "direct path selected after " << direct.get("elapsed_ms") << " ms\n";
        RecordProperty("direct_after_ms", direct.get("elapsed_ms"));
    } else {
        // The relay stays selected after the peer's public address was probed for a while.
        dialler.writeLine(std::string("await-probes ") + NatLab::publicIpB + " 15");
        auto probed = PeerStatus::parse(dialler.readLine());
        EXPECT_TRUE(probed.selected().starts_with("relay/")) << probed.selected();
        // A nullopt result also fails here, so a path to publicIpB must exist and must have
        // received nothing.
        EXPECT_EQ(probed.receivedFrom(NatLab::publicIpB), 0U) << probed.get("paths");
        std::cout << "still on the relay after " << probed.get("elapsed_ms")
                  << " ms; paths (address/sent/received): " << probed.get("paths") << "\n";
    }

    dialler.writeLine("exchange hello");
    auto exchanged = PeerStatus::parse(dialler.readLine());
    EXPECT_EQ(exchanged.get("answer"), "HELLO");
    if (GetParam().becomesDirect) {
        EXPECT_TRUE(exchanged.directTo(NatLab::publicIpB)) << exchanged.selected();
        // The listener answers on the direct path too.
        EXPECT_GT(exchanged.receivedFrom(NatLab::publicIpB).value_or(0), 0U);
    } else {
        EXPECT_TRUE(exchanged.selected().starts_with("relay/")) << exchanged.selected();
    }

    // The dialler is shut down first, while the listener it is connected to is still running.
    dialler.closeInput();
    EXPECT_EQ(dialler.wait(), 0);
    listener.closeInput();
    EXPECT_EQ(listener.wait(), 0);
}

// Only endpoint-independent mapping with UDP open between the routers is expected to go direct.
// Dropped UDP, or a random port per destination, keeps the relay. The lambda names each instance
// after its case.
INSTANTIATE_TEST_SUITE_P(
    Nats, NatTraversalTests,
    ::testing::Values(
        NatCase{"EndpointIndependentMapping", {NatLab::Mapping::endpointIndependent, false}, true},
        NatCase{"UdpBlockedBetweenRouters", {NatLab::Mapping::endpointIndependent, true}, false},
        NatCase{"RandomPortPerDestination", {NatLab::Mapping::random, false}, false}),
    [](const ::testing::TestParamInfo<NatCase>& natCase) { return natCase.param.name; });

} // namespace
