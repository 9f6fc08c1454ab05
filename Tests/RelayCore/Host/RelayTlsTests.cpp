/*
 * Runs a relay program over TLS, with certificates from a test authority, and checks the host's
 * relay links against it. A relay whose certificate the process trusts carries a phone's request
 * to the host; the TLS hello names the server only for a host name; and a certificate from an
 * unknown authority, or one for another name, makes the link fail and leaves the host started
 * without a relay. ScopedEnvironment points SSL_CERT_FILE at the trusted authority for the
 * fixture's life, TlsRelayProgram starts the relay and reads its port from the program's output,
 * and the fixture's startHost and linkFailure start a host whose override names the relay or try
 * one link by hand.
 */
#include "P2P/Identity/SecretKey.hpp"
#include "P2P/Relay/RelayLink.hpp"
#include "P2P/TransportError.hpp"
#include "RelayCore/Host/IrohChatHost.hpp"
#include "RelayCore/Transport/IrohTransport.hpp"
#include "Support/EventLoopThread.hpp"
#include "Support/PipedProgram.hpp"
#include "TestSupport/HostStartLine.hpp"
#include "TestSupport/IsolatedSettings.hpp"
#include "TestSupport/RelayedPhone.hpp"
#include "TestSupport/ScriptedChatBackend.hpp"
#include "TestSupport/TestCertificateAuthority.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

using namespace RelayCore;
using namespace RelayCoreTests;
using Shared::TunnelResponseChunk;

namespace {

// Sets an environment variable for the life of the scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        // Saves any current value so that the destructor can put it back.
        if (const char* current = std::getenv(name)) {
            saved_ = current;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // Restores the saved value, or removes the variable if it was unset before.
    ~ScopedEnvironment() { saved_ ? ::setenv(name_, saved_->c_str(), 1) : ::unsetenv(name_); }

    // Copying is deleted so that the restore runs once.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// zembly-relay serving TLS on 127.0.0.1 with the given certificate, no access token.
class TlsRelayProgram {
public:
    // Port 0 for both listeners lets the system pick free ports; the TCP one is read back from the
    // program's output.
    explicit TlsRelayProgram(const TestCertificateAuthority::Leaf& leaf)
        : program_({ZEMBLY_RELAY_PROGRAM, "--listen", "127.0.0.1:0", "--quic-port", "0",
                    "--certificate", leaf.certificate.string(), "--private-key",
                    leaf.privateKey.string()}) {
        const std::string announcement = "zembly-relay: listening on tcp 127.0.0.1:";
        // Reading stops at the first empty line, after which the program counts as not started.
        for (auto line = program_.readLine(); !line.empty(); line = program_.readLine()) {
            if (line.starts_with(announcement)) {
                port_ = line.substr(announcement.size());
                return;
            }
        }
        throw std::runtime_error("zembly-relay did not start");
    }

    // The host part can be an address or a name, and the certificate must cover the one used.
    std::string url(const std::string& host) const { return "https://" + host + ":" + port_; }

private:
    TestSupport::PipedProgram program_;
    std::string port_;
};

class RelayTlsTests : public ::testing::Test {
protected:
    Platform::UserDefaults& settings = IsolatedSettings::standard(); // before any thread
    TestCertificateAuthority trusted{"Zembly test authority"};
    // The process trusts the test's authority, as it would one installed on the system.
    ScopedEnvironment trust{"SSL_CERT_FILE", trusted.certificate().string()};
    // Declared after trust, so the variable is set before the loop's thread starts.
    TestSupport::EventLoopThread loop{TestSupport::LeftoverWork::finish};
    std::shared_ptr<ScriptedChatBackend> backend = std::make_shared<ScriptedChatBackend>();

    // Each test begins with no override and sets its own in startHost.
    void SetUp() override { settings.remove(IrohTransport::relayOverrideKey); }

    // A host whose override names the relay at `url`, started; its start line printed.
    std::pair<std::shared_ptr<IrohChatHost>, std::string> startHost(const std::string& url) {
        settings.setString(IrohTransport::relayOverrideKey, url);
        // Own relays are listed, or the override would not be read.
        auto host =
            IrohChatHost::create(std::nullopt, backend, {"https://own.invalid"}, false, settings);
        auto startLine = startCapturingItsLine(loop, *host);
        return {host, startLine};
    }

    // Why one connection to the relay at `url` fails, with the transport's TLS settings.
    std::string linkFailure(const std::string& url) {
        return loop.run([&]() -> asio::awaitable<std::string> {
            // The same client TLS context the transport's links use, so the outcome matches what a
            // host would see.
            auto tls = P2P::RelayLink::clientTlsContext();
            P2P::RelayConfig relay{url, std::nullopt, std::nullopt};
            try {
                auto link = co_await P2P::RelayLink::connect(co_await asio::this_coro::executor,
                                                             relay, P2P::SecretKey::generate(), tls,
                                                             std::chrono::seconds(30));
                // A link that was let in is closed at once; only the fact that it connected is
                // reported.
                link->close();
            } catch (const P2P::TransportError& error) {
                // The error text is returned so tests can look in it for the verify failure and
                // the URL.
                co_return error.what();
            }
            co_return "the relay let the endpoint in";
        }());
    }
};

} // namespace

TEST_F(RelayTlsTests, EndpointsTalkThroughAnHttpsRelay) {
    // The certificate covers both the address and the name, so either URL form passes
    // verification.
    TlsRelayProgram relay(trusted.issue("IP:127.0.0.1,DNS:localhost"));
    for (const char* name : {"127.0.0.1", "localhost"}) {
        auto url = relay.url(name);
        auto [host, startLine] = startHost(url);
        // The home relay is the URL exactly as the override gave it.
        EXPECT_EQ(host->homeRelay(), url);
        EXPECT_TRUE(startLine.starts_with("[iroh-host] relay=" + url + " direct=")) << startLine;

        auto answer = loop.run(listModelsThroughRelay(host->ticket(), {url, std::nullopt, {}}));
        EXPECT_EQ(answer.chunks,
                  (std::vector<TunnelResponseChunk>{{TunnelResponseChunk::Models{backend->models}},
                                                    {TunnelResponseChunk::Done{}}}))
            << url;
        EXPECT_TRUE(answer.cameThroughTheRelay) << url;
        loop.run(host->stop());
    }
}

TEST_F(RelayTlsTests, TheServerNameIsSentForAHostNameAndNeverForAnAddress) {
    using namespace asio::experimental::awaitable_operators;
    auto leaf = trusted.issue("IP:127.0.0.1,DNS:localhost");
    // The name a relay client announces in its TLS hello to a server at `host`.
    auto serverNameSentTo = [&](const std::string& host) {
        return loop.run([&]() -> asio::awaitable<std::optional<std::string>> {
            auto executor = co_await asio::this_coro::executor;
            asio::ssl::context serverTls(asio::ssl::context::tls_server);
            serverTls.use_certificate_chain_file(leaf.certificate.string());
            serverTls.use_private_key_file(leaf.privateKey.string(), asio::ssl::context::pem);
            // A free loopback port for the TLS server that stands where the relay would be.
            asio::ip::tcp::acceptor acceptor(executor, {asio::ip::make_address("127.0.0.1"), 0});
            P2P::RelayConfig relay{"https://" + host + ":" +
                                       std::to_string(acceptor.local_endpoint().port()),
                                   std::nullopt, std::nullopt};
            auto tls = P2P::RelayLink::clientTlsContext();

            auto server = [&]() -> asio::awaitable<std::optional<std::string>> {
                asio::ssl::stream<asio::ip::tcp::socket> stream(
                    co_await acceptor.async_accept(asio::use_awaitable), serverTls);
                co_await stream.async_handshake(asio::ssl::stream_base::server,
                                                asio::use_awaitable);
                // OpenSSL gives a null name when the client's hello carried no server name.
                const char* name =
                    SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
                co_return name ? std::optional<std::string>(name) : std::nullopt;
            };
            // The client gives up once the server hangs up after the handshake.
            auto client = [&]() -> asio::awaitable<void> {
                try {
                    co_await P2P::RelayLink::connect(executor, relay, P2P::SecretKey::generate(),
                                                     tls, std::chrono::seconds(30));
                } catch (const P2P::TransportError&) {
                }
            };
            // Waits for both coroutines and returns the server's result; the client's link fails
            // once the server's stream goes away after the handshake.
            co_return co_await (server() && client());
        }());
    };
    EXPECT_EQ(serverNameSentTo("localhost"), "localhost");
    // An address literal gets no server name, as the TLS server-name extension carries only host
    // names.
    EXPECT_EQ(serverNameSentTo("127.0.0.1"), std::nullopt);
}

struct UntrustedCase {
    const char* name;
    bool signedByTheTrustedAuthority;
    const char* subjectAltNames;
};

void PrintTo(const UntrustedCase& untrusted, std::ostream* out) {
    *out << untrusted.name;
}

class UntrustedRelayTests : public RelayTlsTests,
                            public ::testing::WithParamInterface<UntrustedCase> {
protected:
    // An authority the process was never told to trust.
    TestCertificateAuthority stranger{"Unknown authority"};
};

TEST_P(UntrustedRelayTests, TheRelayIsRefusedAndTheHostNeverComesOnlineThroughIt) {
    const auto& [name, signedByTheTrustedAuthority, subjectAltNames] = GetParam();
    // Picks the issuer, so a case can fail either on the issuer or on the names the certificate
    // covers.
    auto& authority = signedByTheTrustedAuthority ? trusted : stranger;
    TlsRelayProgram relay(authority.issue(subjectAltNames));
    auto url = relay.url("127.0.0.1");

    auto failure = linkFailure(url);
    // The failure names both the certificate check and the relay's URL.
    EXPECT_NE(failure.find("certificate verify failed"), std::string::npos) << failure;
    EXPECT_NE(failure.find(url), std::string::npos) << failure;

    auto [host, startLine] = startHost(url);
    // The refused relay leaves the host started with no relay, unlike an invalid URL, which fails
    // the start.
    EXPECT_FALSE(host->homeRelay().has_value());
    EXPECT_TRUE(startLine.starts_with("[iroh-host] relay=nil direct=")) << startLine;
    loop.run(host->stop());
}

// One certificate comes from an untrusted issuer; the other is trusted but covers only a name that
// is not 127.0.0.1.
INSTANTIATE_TEST_SUITE_P(
    Certificates, UntrustedRelayTests,
    ::testing::Values(UntrustedCase{"SignedByAnUnknownAuthority", false, "IP:127.0.0.1"},
                      UntrustedCase{"ForAnotherHost", true, "DNS:relay.example.net"}),
    [](const auto& untrusted) { return std::string(untrusted.param.name); });
