/*
 * Checks that filterLoopbackAddresses drops loopback direct addresses only when at least one other
 * address remains, and returns the list unchanged when every address is loopback or none is. Each
 * case builds an endpoint address from text under one freshly generated public key. It then
 * compares the filtered texts, in order, with the expected list, naming the case on failure.
 */
#include "P2P/Address/EndpointAddress.hpp"
#include "P2P/Identity/SecretKey.hpp"
#include "RelayCore/Peer/LoopbackFilter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using RelayCore::filterLoopbackAddresses;

// One table row: the direct addresses given as text, and the texts expected after filtering.
struct LoopbackCase {
    const char* name;
    std::vector<std::string> direct;
    std::vector<std::string> published;
};

TEST(LoopbackFilterTests, LoopbackAddressesStayOutWhenOthersRemain) {
    const std::vector<LoopbackCase> cases{
        {"beside a LAN address",
         {"127.0.0.1:5000", "[::1]:5000", "192.168.1.5:5000"},
         {"192.168.1.5:5000"}},
        {"anywhere in 127/8", {"127.0.0.2:5000", "[2001:db8::7]:5000"}, {"[2001:db8::7]:5000"}},
        {"mapped into IPv6", {"[::ffff:127.0.0.1]:5000", "10.0.0.2:5000"}, {"10.0.0.2:5000"}},
        {"nothing but loopback: both ends on this machine",
         {"127.0.0.1:5000", "[::1]:5000"},
         {"127.0.0.1:5000", "[::1]:5000"}},
        {"no loopback at all",
         {"10.0.0.2:5000", "192.0.2.18:6000"},
         {"10.0.0.2:5000", "192.0.2.18:6000"}},
        {"no address", {}, {}},
    };
    const auto id = P2P::SecretKey::generate().publicKey();
    for (const auto& c : cases) {
        const auto address =
            P2P::EndpointAddress::fromTexts(id, std::nullopt, c.direct, std::nullopt);
        EXPECT_EQ(filterLoopbackAddresses(address).directAddressTexts(), c.published) << c.name;
    }
}

} // namespace
