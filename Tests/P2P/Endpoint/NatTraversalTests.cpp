#include "NatLab.hpp"
#include "Support/PipedProgram.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Two endpoints in private networks behind NAT routers, each connected to a relay on the
// public side, in network namespaces of this machine. Needs root (and iproute2, nftables).

namespace {

constexpr const char* relayUrl = "http://192.0.2.1:3340";
constexpr const char* relayQuicPort = "7842";

// One status line of the dialling peer, as key=value words.
struct PeerStatus {
    std::map<std::string, std::string> fields;

    static PeerStatus parse(const std::string& line) {
        PeerStatus status;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            auto equals = word.find('=');
            if (equals != std::string::npos) {
                status.fields[word.substr(0, equals)] = word.substr(equals + 1);
            }
        }
        return status;
    }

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
std::optional<std::string> labUnavailable(std::vector<const char*> tools = {"ip", "nft",
                                                                            "sysctl"}) {
    if (::geteuid() != 0) {
        return "network namespaces need root";
    }
    for (const char* tool : tools) {
        if (!runCommand({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"})) {
            return std::string(tool) + " is not installed";
        }
    }
    return std::nullopt;
}

// How the peers are told of their relay.
enum class RelayGiven {
    // URL and QUIC port, as own relays are.
    withQuicPort,
    // The URL alone, as default relays and a relay override are.
    byUrl,
};

// Builds the lab; the reason when this machine cannot.
std::optional<std::string> buildLab(std::optional<NatLab>& lab, NatLab::Options options,
                                    std::vector<const char*> tools = {"ip", "nft", "sysctl"}) {
    if (auto reason = labUnavailable(std::move(tools))) {
        return reason;
    }
    std::signal(SIGPIPE, SIG_IGN); // a child that died shows as a failed write
    try {
        lab.emplace(options);
    } catch (const std::exception& error) {
        lab.reset();
        return error.what();
    }
    return std::nullopt;
}

std::unique_ptr<TestSupport::PipedProgram> startRelay(const NatLab& lab) {
    auto relay = std::make_unique<TestSupport::PipedProgram>(lab.publicNetwork().command(
        {ZEMBLY_RELAY_PROGRAM, "--listen", std::string(NatLab::relayIp) + ":3340", "--quic-port",
         relayQuicPort}));
    if (!relay->readLine().starts_with("zembly-relay: listening") ||
        !relay->readLine().starts_with("zembly-relay: address discovery")) {
        throw std::runtime_error("the relay did not start");
    }
    return relay;
}

struct NatCase {
    const char* name;
    NatLab::Options lab;
    bool becomesDirect;
    RelayGiven relayGiven = RelayGiven::withQuicPort;
};

void PrintTo(const NatCase& natCase, std::ostream* out) {
    *out << natCase.name;
}

class NatTraversalTests : public ::testing::TestWithParam<NatCase> {
protected:
    void SetUp() override {
        if (auto reason = buildLab(lab, GetParam().lab)) {
            GTEST_SKIP() << "NAT lab not available: " << *reason;
        }
    }

    std::optional<NatLab> lab;
};

TEST_P(NatTraversalTests, ConnectsThroughTheNatsOrStaysOnTheRelay) {
    auto relay = startRelay(*lab);

    std::vector<std::string> relayArguments{relayUrl};
    if (GetParam().relayGiven == RelayGiven::withQuicPort) {
        relayArguments.push_back(relayQuicPort);
    }
    auto peer = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), P2P_PEER_PROGRAM);
        arguments.insert(arguments.end(), relayArguments.begin(), relayArguments.end());
        return arguments;
    };
    TestSupport::PipedProgram listener(lab->hostB().command(peer({"serve"})));
    auto ticket = listener.readLine();
    ASSERT_TRUE(ticket.starts_with("zt")) << ticket;

    TestSupport::PipedProgram dialler(lab->hostA().command(peer({"dial", ticket})));
    auto connected = PeerStatus::parse(dialler.readLine());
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

    dialler.closeInput();
    EXPECT_EQ(dialler.wait(), 0);
    listener.closeInput();
    EXPECT_EQ(listener.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Nats, NatTraversalTests,
    ::testing::Values(
        NatCase{"EndpointIndependentMapping", {NatLab::Mapping::endpointIndependent, false}, true},
        // The relay's well-known QUIC port gives address discovery to a relay named by URL.
        NatCase{"EndpointIndependentMappingRelayByUrl",
                {NatLab::Mapping::endpointIndependent, false},
                true,
                RelayGiven::byUrl},
        NatCase{"UdpBlockedBetweenRouters", {NatLab::Mapping::endpointIndependent, true}, false},
        NatCase{"RandomPortPerDestination", {NatLab::Mapping::random, false}, false}),
    [](const ::testing::TestParamInfo<NatCase>& natCase) { return natCase.param.name; });

// A connection through the lab whose paths then break: the host's router rebinds, or the
// relay goes away.
class NatRecoveryTests : public ::testing::Test {
protected:
    // Relay, listener on hostB and dialler on hostA, connected; false when the lab cannot run.
    bool connectPeers(NatLab::Options options, std::vector<const char*> tools) {
        if (auto reason = buildLab(lab, options, std::move(tools))) {
            skipReason = *reason;
            return false;
        }
        relay = startRelay(*lab);
        listener = std::make_unique<TestSupport::PipedProgram>(
            lab->hostB().command({P2P_PEER_PROGRAM, "serve", relayUrl, relayQuicPort}));
        auto ticket = listener->readLine();
        EXPECT_TRUE(ticket.starts_with("zt")) << ticket;
        dialler = std::make_unique<TestSupport::PipedProgram>(
            lab->hostA().command({P2P_PEER_PROGRAM, "dial", ticket, relayUrl, relayQuicPort}));
        auto connected = PeerStatus::parse(dialler->readLine());
        EXPECT_FALSE(connected.get("elapsed_ms").empty()) << "the dial failed";
        return !connected.get("elapsed_ms").empty();
    }

    PeerStatus command(const std::string& line) {
        dialler->writeLine(line);
        return PeerStatus::parse(dialler->readLine());
    }

    void TearDown() override {
        // The peers go before the lab's namespaces.
        dialler.reset();
        listener.reset();
        relay.reset();
    }

    std::optional<NatLab> lab;
    std::string skipReason;
    std::unique_ptr<TestSupport::PipedProgram> relay;
    std::unique_ptr<TestSupport::PipedProgram> listener;
    std::unique_ptr<TestSupport::PipedProgram> dialler;
};

TEST_F(NatRecoveryTests, ADirectPathComesBackAfterTheHostsRouterRebinds) {
    if (!connectPeers({NatLab::Mapping::endpointIndependent, false},
                      {"ip", "nft", "sysctl", "conntrack"})) {
        GTEST_SKIP() << "NAT lab not available: " << skipReason;
    }
    auto direct = command("await-direct");
    ASSERT_TRUE(direct.directTo(NatLab::publicIpB)) << direct.selected();
    auto before = direct.selected().substr(std::string("direct/").size());

    lab->rebindB();
    command("mark");
    // Chat traffic goes on: it notices the silent path and rides the relay meanwhile.
    EXPECT_EQ(command("exchange during").get("answer"), "DURING");
    auto again = command("await-direct-except " + before);
    EXPECT_TRUE(again.directTo(NatLab::reboundIpB))
        << again.selected() << " " << again.get("paths");
    std::cout << "direct again " << again.get("since_mark_ms") << " ms after the rebinding\n";
    RecordProperty("direct_again_after_ms", again.get("since_mark_ms"));

    auto after = command("exchange after");
    EXPECT_EQ(after.get("answer"), "AFTER");
    EXPECT_TRUE(after.directTo(NatLab::reboundIpB)) << after.selected();
}

TEST_F(NatRecoveryTests, LosingTheRelayThatCarriesTheConnectionEndsItAtOnceSayingWhy) {
    // UDP between the routers is dropped: the relay is the only path.
    if (!connectPeers({NatLab::Mapping::endpointIndependent, true}, {"ip", "nft", "sysctl"})) {
        GTEST_SKIP() << "NAT lab not available: " << skipReason;
    }
    auto exchanged = command("exchange hello");
    ASSERT_EQ(exchanged.get("answer"), "HELLO");
    ASSERT_TRUE(exchanged.selected().starts_with("relay/")) << exchanged.selected();

    command("mark");
    relay->kill();
    relay->wait();
    auto closed = command("await-closed");
    auto error = closed.get("error");
    EXPECT_TRUE(error.starts_with("no_path_to_the_peer")) << error;
    EXPECT_NE(error.find(relayUrl), std::string::npos) << error;
    std::cout << "the connection failed " << closed.get("since_mark_ms")
              << " ms after the relay died: " << error << "\n";
    RecordProperty("failed_after_ms", closed.get("since_mark_ms"));
}

} // namespace
