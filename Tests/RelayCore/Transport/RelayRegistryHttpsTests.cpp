#include "ChildProcess.hpp"
#include "RelayCore/Transport/RelayRegistry.hpp"
#include "RelayCore/Transport/TransportSettings.hpp"
#include "Support/RunAwaitable.hpp"
#include "TemporaryDefaults.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using RelayCore::RelayRegistry;

namespace {

// "openssl s_server -WWW" on an ephemeral port with a throw-away certificate for 127.0.0.1,
// serving the files of a directory of the test's own.
class HttpsFileServer {
public:
    HttpsFileServer()
        : directory_([] {
              std::string pattern =
                  (std::filesystem::temp_directory_path() / "relays-XXXXXX").string();
              return std::filesystem::path(::mkdtemp(pattern.data()));
          }()) {
        auto command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                       "-days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                       (directory_ / "key.pem").string() + " -out " +
                       (directory_ / "cert.pem").string() + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("openssl could not make a certificate");
        }
        server_.emplace(std::vector<std::string>{"openssl", "s_server", "-WWW", "-accept",
                                                 "127.0.0.1:0", "-cert", "cert.pem", "-key",
                                                 "key.pem"},
                        directory_.string());
        for (auto line = server_->readLine(); !line.empty(); line = server_->readLine()) {
            if (line.starts_with("ACCEPT ")) {
                port_ = line.substr(line.rfind(':') + 1);
                return;
            }
        }
        throw std::runtime_error("openssl s_server did not start");
    }
    ~HttpsFileServer() {
        server_.reset();
        std::filesystem::remove_all(directory_);
    }

    void serve(const std::string& name, const std::string& content) {
        std::ofstream(directory_ / name) << content;
    }
    std::string host() const { return "127.0.0.1:" + port_; }
    std::string caFile() const { return (directory_ / "cert.pem").string(); }

private:
    std::filesystem::path directory_;
    std::optional<ChildProcess> server_;
    std::string port_;
};

using PlatformTests::runAwaitable;

class RelayRegistryHttpsTests : public ::testing::Test {
protected:
    HttpsFileServer server;
    Platform::HttpClient client;
    TemporaryDefaults defaults;
    RelayRegistry::Http http{client, server.caFile()};
};

} // namespace

TEST_F(RelayRegistryHttpsTests, RefreshCachesADecodableListAndKeepsItOtherwise) {
    // No endpoint configured: nothing is fetched, nothing changes.
    runAwaitable(RelayRegistry::refresh(http, *defaults));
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
    auto answering = "https://" + server.host() + "/missing-file"; // a 404 still answers
    auto closed = std::string("https://127.0.0.1:1/");
    auto result = runAwaitable(
        RelayRegistry::usableRelays({answering, closed, "not a url", answering}, http));
    EXPECT_EQ(result, (std::vector<std::string>{answering, answering}));
}
