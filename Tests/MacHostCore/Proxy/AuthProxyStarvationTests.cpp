/*
 * Checks that a proxy run out of file descriptors neither spins nor drops a waiting client. The
 * proxy runs in a StarvedServer child and serves one request, and is then starved. It must use
 * little CPU while a connection waits, and once fed it must serve that connection.
 */
#include "ProxyTestSupport.hpp"
#include "Support/DescriptorStarvation.hpp"

#include <gtest/gtest.h>

namespace MacHostCore {
namespace {

using namespace std::chrono_literals;

TEST(AuthProxyStarvation, OutOfDescriptorsItIdlesAndServesOnceSomeAreFree) {
    TestSupport::StarvedServer server([] {
        // Refusals need no model server.
        auto proxy = std::make_shared<AuthProxy>(applicationConfiguration(9));
        proxy->start();
        return TestSupport::StarvedServer::RunningServer{proxy->port(), proxy};
    });
    Fixtures::HttpTestClient first(server.port());
    first.send(requestWithKey("GET", "/api/tags", std::nullopt));
    ASSERT_EQ(first.readResponse().status, 401) << "served before starving";

    server.starve();
    Fixtures::HttpTestClient client(server.port()); // its accept fails for want of a descriptor
    client.send(requestWithKey("GET", "/api/tags", std::nullopt));
    EXPECT_LT(server.cpuTimeOver(1s), 300ms) << "the accept loop spins while accept() fails";

    server.feed();
    EXPECT_EQ(client.readResponse().status, 401);
}

} // namespace
} // namespace MacHostCore
