/*
 * Tests the text form of an endpoint address: "zt" followed by the base32 of a binary layout.
 * Round trips cover a full address and a bare one. A table of malformed texts, built by editing
 * the binary of a good ticket, checks that parsing throws an invalidTicket error whose message
 * names what went wrong. Parsing and formatting of socket address text are checked at the end.
 */
#include "P2P/Address/Base32.hpp"
#include "P2P/Address/EndpointTicket.hpp"
#include "P2P/Address/SocketAddressText.hpp"
#include "P2P/Identity/SecretKey.hpp"
#include "P2P/TransportError.hpp"

#include <gtest/gtest.h>

using namespace P2P;

namespace {

EndpointAddress sampleAddress() {
    auto key = SecretKey::generate();
    // A relay URL with a trailing dot and slash, plus direct addresses of both families, so the
    // round trip covers every part of the layout.
    return EndpointAddress::fromTexts(key.publicKey(), "https://relay.example.net./",
                                      {"192.168.1.20:4433", "[fd00::2]:4433", "127.0.0.1:4433"},
                                      key.accessSecret());
}

std::string withBinary(const std::vector<std::uint8_t>& bytes) {
    return "zt" + Base32::encode(bytes);
}

std::vector<std::uint8_t> binaryOf(const EndpointTicket& ticket) {
    // Strips the two-character prefix and dereferences the decode, since this ticket was written
    // by the code under test.
    return *Base32::decode(ticket.toString().substr(2));
}

} // namespace

TEST(EndpointTicketTests, RoundTripsEveryField) {
    auto address = sampleAddress();
    auto text = EndpointTicket(address).toString();
    EXPECT_TRUE(text.starts_with("zt"));
    EXPECT_EQ(EndpointTicket::parse(text).address(), address);

    // No relay, no direct addresses and no access secret: the shortest form the layout allows.
    EndpointAddress bare{address.id, std::nullopt, {}, std::nullopt};
    EXPECT_EQ(EndpointTicket::parse(EndpointTicket(bare).toString()).address(), bare);
    EXPECT_EQ(address.directAddressTexts(),
              (std::vector<std::string>{"192.168.1.20:4433", "[fd00::2]:4433", "127.0.0.1:4433"}));
}

TEST(EndpointTicketTests, MalformedTextFailsWithAClearError) {
    auto good = binaryOf(EndpointTicket(sampleAddress()));
    auto changed = [&](std::size_t index, std::uint8_t value) {
        auto bytes = good;
        bytes[index] = value;
        return withBinary(bytes);
    };
    auto truncated = [&](std::size_t size) {
        // Keeps only the first `size` bytes. Example: truncated(33) holds the version and the id
        // but no flags byte.
        return withBinary({good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)});
    };
    auto withUrlLength = [&](std::uint16_t length) {
        auto bytes = good;
        // The length is stored big-endian, high byte first.
        bytes[66] = static_cast<std::uint8_t>(length >> 8);
        bytes[67] = static_cast<std::uint8_t>(length & 0xff);
        return withBinary(bytes);
    };
    auto extended = good;
    extended.push_back(0);
    // Byte 0 version, 1..32 id, 33 flags, 34..65 access secret, 66..67 relay URL length.
    struct Case {
        std::string text;
        std::string expected;
    };
    // Each case gives a fragment the error message must contain. Length 0 is refused outright,
    // while changed(66, 0xff) raises the URL length past the bytes that follow. Cutting the last
    // byte lands inside the final address's port.
    std::vector<Case> cases = {
        {"", "does not start"},
        {"ticket", "does not start"},
        {"zt", "truncated in the version"},
        {"zt!!!!", "not base32"},
        {"zt" + Base32::encode(good) + "a1", "not base32"},
        {changed(0, 2), "unsupported version 2"},
        {changed(33, 0x80), "unknown flags"},
        {truncated(1), "truncated in the endpoint id"},
        {truncated(20), "truncated in the endpoint id"},
        {truncated(33), "truncated in the flags"},
        {truncated(50), "truncated in the access secret"},
        {truncated(67), "truncated in the relay URL"},
        {truncated(70), "truncated in the relay URL"},
        {truncated(good.size() - 1), "truncated in a port"},
        {withBinary(extended), "unexpected bytes"},
        {withUrlLength(0), "relay URL length"},
        {changed(66, 0xff), "relay URL length"},
    };
    // The address count and the first family byte follow the relay URL.
    auto urlLength = static_cast<std::size_t>(good[66] << 8 | good[67]);
    // Example: a 27-byte relay URL puts the address count at byte 95 and the first address's
    // family byte at 96.
    auto countIndex = 68 + urlLength;
    cases.push_back({changed(countIndex, 200), "too many direct addresses"});
    // A claim of nine addresses, where the sample holds three, leaves the parser short of bytes.
    cases.push_back({changed(countIndex, 9), "truncated in an address"});
    cases.push_back({changed(countIndex + 1, 5), "unknown address family 5"});

    // A TransportError of another kind fails the kind check, and any other exception escapes and
    // fails the test.
    for (const auto& [text, expected] : cases) {
        try {
            EndpointTicket::parse(text);
            ADD_FAILURE() << "parsed: " << text << " (expected " << expected << ")";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.kind(), TransportError::Kind::invalidTicket);
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos)
                << error.what() << " for " << text;
        }
    }
}

TEST(EndpointTicketTests, SocketAddressTextsParseAndRejectAsExpected) {
    EXPECT_EQ(formatSocketAddress(parseSocketAddress("10.0.0.1:80")), "10.0.0.1:80");
    EXPECT_EQ(formatSocketAddress(parseSocketAddress("[::1]:443")), "[::1]:443");
    // An IPv4-mapped IPv6 address formats back as plain IPv4.
    EXPECT_EQ(formatSocketAddress(parseSocketAddress("[::ffff:10.0.0.1]:443")), "10.0.0.1:443");
    // Refused: a missing or empty port, ports outside 0 to 65535, IPv6 without brackets, IPv4 in
    // brackets, a host name, and a bracketed address without its colon.
    for (const char* text : {"", "10.0.0.1", "10.0.0.1:", "10.0.0.1:65536", "10.0.0.1:-1",
                             "::1:443", "[10.0.0.1]:80", "host:80", "[::1]443"}) {
        EXPECT_THROW(parseSocketAddress(text), TransportError) << text;
    }
}
