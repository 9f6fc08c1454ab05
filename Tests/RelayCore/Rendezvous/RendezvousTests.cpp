/*
 * Tests publishing and finding hosts through a rendezvous store kept in a CloudDatabase file under
 * a temporary folder, and connecting to a found host. The fixture wires one store into both a
 * publisher and a connector, holds a host and a client identity, and builds the record the
 * publisher is expected to write. The connection tests have two parts. Records without a usable
 * relay must fail as missingRelay, while key and network errors pass through as their own types. A
 * full round trip through a loopback relay and a sealed tunnel host must list a fake model
 * server's models.
 */
#include "Fixtures/FakeModelServer.hpp"
#include "Platform/CloudDatabase.hpp"
#include "Platform/HttpClient.hpp"
#include "RelayCore/TcpRelay/RelayServer.hpp"
#include "RelayCore/Rendezvous/RendezvousConnector.hpp"
#include "RelayCore/Rendezvous/RendezvousPublisher.hpp"
#include "RelayCore/SealedTunnel/SecureTunnelHost.hpp"
#include "Shared/Crypto/CryptoError.hpp"
#include "Shared/OllamaChatClient.hpp"
#include "Shared/Rendezvous/CloudKitRendezvousStore.hpp"
#include "Support/RunAwaitable.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

using Platform::CloudDatabase;
using PlatformTests::runAwaitable;
using PlatformTests::TemporaryFolder;
using RelayCore::RendezvousConnector;
using RelayCore::RendezvousPublisher;
using Shared::RendezvousRecord;

const std::string sessionToken = "5C0E1A9B-3F6D-4E21-8B7A-2D9C4E6F8A10";

class RendezvousTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::shared_ptr<CloudDatabase> database =
        std::make_shared<CloudDatabase>(folder.path() / "zembly" / "iCloud.test.sqlite");
    std::shared_ptr<Shared::RendezvousStore> store =
        std::make_shared<Shared::CloudKitRendezvousStore>(database);
    RendezvousPublisher publisher{store};
    RendezvousConnector connector{store};
    Shared::CryptoIdentity hostIdentity;
    Shared::CryptoIdentity clientIdentity;

    // The record publishHost should produce for the fixture's host: device mac-1 named Studio,
    // role host, the host's raw public key and the shared token, with the relay the caller gives.
    RendezvousRecord hostRecord(std::optional<std::string> relayHost,
                                std::optional<std::int64_t> relayPort) const {
        return {"mac-1",
                "Studio",
                RendezvousRecord::Role::host,
                hostIdentity.publicKeyRaw(),
                sessionToken,
                std::move(relayHost),
                relayPort};
    }

    // Returns the kind of the Failure that connect throws. Any other exception escapes and fails
    // the test, and a connect that succeeds records a failure and returns a value-initialised
    // kind.
    RendezvousConnector::Failure::Kind connectFailure(const RendezvousRecord& record) {
        try {
            runAwaitable(connector.connect(record, clientIdentity));
        } catch (const RendezvousConnector::Failure& failure) {
            return failure.kind;
        }
        ADD_FAILURE() << "connect did not fail with RendezvousConnector::Failure";
        return {};
    }
};

// The stored record must equal the expected one field by field, and the raw public key must be 32
// bytes.
TEST_F(RendezvousTest, PublishedHostCarriesItsRoleRelayAndPublicKey) {
    runAwaitable(publisher.publishHost("mac-1", "Studio", hostIdentity, sessionToken,
                                       "relay.example", 7000));

    const auto records = runAwaitable(store->fetchAll());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], hostRecord("relay.example", 7000));
    EXPECT_EQ(records[0].publicKeyRaw.size(), 32u);
}

// Client records never show up in discoverHosts, and the hosts come back b-mac before d-mac
// although d-mac was published first.
TEST_F(RendezvousTest, DiscoverHostsKeepsHostsInTheStoresOrder) {
    const auto phone = [](std::string id) {
        return RendezvousRecord{
            std::move(id), "Phone", RendezvousRecord::Role::client, {}, "t", {}, {}};
    };
    runAwaitable(store->publish(phone("a-phone")));
    runAwaitable(store->publish(phone("c-phone")));
    EXPECT_TRUE(runAwaitable(connector.discoverHosts()).empty());

    runAwaitable(publisher.publishHost("d-mac", "Desk", hostIdentity, "t1", "relay", 1));
    runAwaitable(publisher.publishHost("b-mac", "Book", hostIdentity, "t2", "relay", 2));
    std::vector<std::string> ids;
    for (const auto& record : runAwaitable(connector.discoverHosts())) {
        ids.push_back(record.deviceID);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"b-mac", "d-mac"}));
}

// After the database file is overwritten with 1024 bytes of 'x', both discovery and publishing
// must throw CloudDatabase::Error itself.
TEST_F(RendezvousTest, StoreErrorsPassThroughUnchanged) {
    std::filesystem::create_directories(database->file().parent_path());
    std::ofstream(database->file(), std::ios::binary) << std::string(1024, 'x');

    EXPECT_THROW(runAwaitable(connector.discoverHosts()), CloudDatabase::Error);
    EXPECT_THROW(runAwaitable(publisher.publishHost("mac-1", "Studio", hostIdentity, sessionToken,
                                                    "relay", 1)),
                 CloudDatabase::Error);
}

// A missing host, a missing port or a port outside 0..65535 fails as missingRelay. For example,
// 65536 + 7000 = 72536 would become 7000 if cut to 16 bits.
TEST_F(RendezvousTest, ARecordWithoutAUsableRelayFailsBeforeConnecting) {
    using Kind = RendezvousConnector::Failure::Kind;
    EXPECT_EQ(connectFailure(hostRecord("127.0.0.1", std::nullopt)), Kind::missingRelay);
    EXPECT_EQ(connectFailure(hostRecord(std::nullopt, 7000)), Kind::missingRelay);
    EXPECT_EQ(connectFailure(hostRecord(std::nullopt, std::nullopt)), Kind::missingRelay);
    // A port that no TCP connection can use must not wrap around to one that can.
    EXPECT_EQ(connectFailure(hostRecord("127.0.0.1", 65536 + 7000)), Kind::missingRelay);
    EXPECT_EQ(connectFailure(hostRecord("127.0.0.1", -1)), Kind::missingRelay);
}

// A 31-byte key fails with CryptoError, not with a connector Failure.
TEST_F(RendezvousTest, AMalformedPublicKeyFailsWithTheKeyAgreementError) {
    auto record = hostRecord("127.0.0.1", 9);
    record.publicKeyRaw.resize(31);
    EXPECT_THROW(runAwaitable(connector.connect(record, clientIdentity)), Shared::CryptoError);
}

TEST_F(RendezvousTest, AnUnreachableRelayFailsWithTheClientsStartError) {
    // Binding port 0 lets the system pick a free port. Closing the acceptor at the end of the
    // block leaves nothing listening there, so connecting to it fails.
    int closedPort = 0;
    {
        asio::io_context context;
        asio::ip::tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
        closedPort = acceptor.local_endpoint().port();
    }
    EXPECT_THROW(
        runAwaitable(connector.connect(hostRecord("127.0.0.1", closedPort), clientIdentity)),
        std::system_error);
}

// A host publishes itself; a client finds it and lists the model server's models through the
// sealed tunnel over a relay on loopback.
TEST_F(RendezvousTest, ClientReachesAPublishedHostThroughItsRelay) {
    // The fake server answers /api/tags with the two model names the client must list.
    Fixtures::FakeModelServer modelServer;
    modelServer.setReply("/api/tags", Fixtures::FakeReply::tags({"llama3.2:latest", "qwen3:8b"}));
    // The chat client is given the executor of a single-thread pool.
    asio::thread_pool chatThread(1);
    auto backend = std::make_shared<Shared::OllamaChatClient>(
        Shared::OllamaEndpoint{modelServer.baseUrl(), std::nullopt},
        std::make_shared<Platform::HttpClient>(), chatThread.get_executor());

    // Port 0 lets the relay pick a free port, which relay.port() then hands to both the host and
    // the published record.
    RelayCore::RelayServer relay("127.0.0.1", 0);
    runAwaitable(relay.start());
    // The host is given the client's public key as a one-entry list.
    RelayCore::SecureTunnelHost host("127.0.0.1", relay.port(), sessionToken, hostIdentity, backend,
                                     {clientIdentity.publicKeyRaw()});
    runAwaitable(host.start());
    runAwaitable(publisher.publishHost("mac-1", "Studio", hostIdentity, sessionToken, "127.0.0.1",
                                       relay.port()));
    // A client record sits in the store too, so discovery must still find only the host.
    runAwaitable(store->publish({"phone-1",
                                 "Phone",
                                 RendezvousRecord::Role::client,
                                 clientIdentity.publicKeyRaw(),
                                 "x",
                                 {},
                                 {}}));

    const auto hosts = runAwaitable(connector.discoverHosts());
    ASSERT_EQ(hosts.size(), 1u);
    auto client = runAwaitable(connector.connect(hosts[0], clientIdentity));
    ASSERT_TRUE(client);
    EXPECT_EQ(runAwaitable(client->listModels()),
              (std::vector<std::string>{"llama3.2:latest", "qwen3:8b"}));

    // Stopped in the reverse of starting: client, then host, then relay.
    runAwaitable(client->stop());
    runAwaitable(host.stop());
    runAwaitable(relay.stop());
}

} // namespace
