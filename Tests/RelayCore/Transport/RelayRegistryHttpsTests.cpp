/*
 * Exercises RelayRegistry's HTTPS paths against a real local server: openssl s_server -WWW serving
 * files from a temporary folder under a self-signed certificate for 127.0.0.1. The fixture's Http
 * trusts that certificate as its CA file. refresh is checked for fetching, caching the raw body,
 * and keeping the cache on an undecodable body or a TLS failure; usableRelays is checked for which
 * URLs survive and in what order.
 */
#include "RelayCore/Transport/RelayRegistry.hpp"
#include "RelayCore/Transport/TransportSettings.hpp"
#include "Support/PipedProgram.hpp"
#include "Support/RunAwaitable.hpp"
#include "Support/TemporaryDefaults.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using PlatformTests::TemporaryDefaults;
using RelayCore::RelayRegistry;

namespace {

// "openssl s_server -WWW" on an ephemeral port with a throw-away certificate for 127.0.0.1,
// serving the files of a directory of the test's own.
class HttpsFileServer {
public:
    HttpsFileServer() {
        const auto& directory = folder_.path();
        auto command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                       "-days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                       (directory / "key.pem").string() + " -out " +
                       (directory / "cert.pem").string() + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("openssl could not make a certificate");
        }
        // Port 0 lets the system choose; the folder is the working directory, so the relative
        // cert, key and served file names resolve there.
        server_.emplace(std::vector<std::string>{"openssl", "s_server", "-WWW", "-accept",
                                                 "127.0.0.1:0", "-cert", "cert.pem", "-key",
                                                 "key.pem"},
                        directory.string());
        // Reads the server's output until its "ACCEPT" line; the port is the text after the last
        // colon, and an empty line ends the search with an exception.
        for (auto line = server_->readLine(); !line.empty(); line = server_->readLine()) {
            if (line.starts_with("ACCEPT ")) {
                port_ = line.substr(line.rfind(':') + 1);
                return;
            }
        }
        throw std::runtime_error("openssl s_server did not start");
    }
    void serve(const std::string& name, const std::string& content) {
        // Writes or overwrites the file, so a later request gets the new content.
        std::ofstream(folder_.path() / name) << content;
    }
    std::string host() const { return "127.0.0.1:" + port_; }
    std::string caFile() const { return (folder_.path() / "cert.pem").string(); }

private:
    // Declared first: the server ends before its folder goes.
    PlatformTests::TemporaryFolder folder_;
    // Optional so it starts only after the certificate files exist.
    std::optional<TestSupport::PipedProgram> server_;
    std::string port_;
};

using PlatformTests::runAwaitable;

class RelayRegistryHttpsTests : public ::testing::Test {
protected:
    HttpsFileServer server;
    Platform::HttpClient client;
    TemporaryDefaults defaults;
    // Declared after server and client, so both exist when it is built from them.
    RelayRegistry::Http http{client, server.caFile()};
};

} // namespace

TEST_F(RelayRegistryHttpsTests, RefreshCachesADecodableListAndKeepsItOtherwise) {
    // No endpoint configured: nothing is fetched, nothing changes.
    runAwaitable(RelayRegistry::refresh(http, *defaults));
    // With no list host set, nothing is fetched and no cache key is written.
    EXPECT_FALSE(defaults->data(RelayRegistry::cacheKey));

    defaults->setString(RelayCore::TransportSettings::relayListHostKey, server.host());
    std::string body =
        R"({"version": 2, "relays": ["https://r1.example.net", "https://r2.example.net"]})";
    server.serve("relays.json", body);
    runAwaitable(RelayRegistry::refresh(http, *defaults));
    EXPECT_EQ(RelayRegistry::current(*defaults),
              (std::vector<std::string>{"https://r1.example.net", "https://r2.example.net"}));
    // The body is stored as it came, not re-encoded.
    EXPECT_EQ(defaults->data(RelayRegistry::cacheKey),
              std::vector<std::uint8_t>(body.begin(), body.end()));

    // A body without a relays array is not cached over the earlier list, so both relays remain.
    server.serve("relays.json", R"({"version": 3})");
    runAwaitable(RelayRegistry::refresh(http, *defaults));
    EXPECT_EQ(RelayRegistry::current(*defaults).size(), 2U);

    // An untrusted server is a transport failure: the cache stays.
    RelayRegistry::Http untrusted{client, std::nullopt};
    server.serve("relays.json", R"({"relays": []})");
    runAwaitable(RelayRegistry::refresh(untrusted, *defaults));
    EXPECT_EQ(RelayRegistry::current(*defaults).size(), 2U);
}

TEST_F(RelayRegistryHttpsTests, UsableRelaysKeepsTheAnsweringOnesInInputOrder) {
    EXPECT_TRUE(runAwaitable(RelayRegistry::usableRelays({}, http)).empty());
    // Any HTTP answer counts, even 404; port 1 is closed, and "not a url" is dropped.
    auto answering = "https://" + server.host() + "/missing-file"; // a 404 still answers
    auto closed = std::string("https://127.0.0.1:1/");
    auto result = runAwaitable(
        RelayRegistry::usableRelays({answering, closed, "not a url", answering}, http));
    // Input order and duplicates are kept; only failing entries are dropped.
    EXPECT_EQ(result, (std::vector<std::string>{answering, answering}));
}
