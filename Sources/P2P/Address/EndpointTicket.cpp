/*
 * Serialises an endpoint address into the binary record described below, base32-encodes it and
 * prefixes "zt". parse reverses each step and refuses anything the writer would not produce.
 * Writer appends bytes and big-endian integers, and Reader consumes them in the same order,
 * throwing an invalidTicket error that names the field that ran short. The constructor checks the
 * limits that the one-byte count and two-byte length need. parse builds its result through that
 * constructor, so both directions share those limits.
 */
#include "P2P/Address/EndpointTicket.hpp"

#include "P2P/Address/Base32.hpp"
#include "P2P/TransportError.hpp"

#include <algorithm>
#include <span>

namespace P2P {

namespace {

// Binary record, version 1:
//   version u8 | endpoint id [32] | flags u8 (1: access secret, 2: relay URL)
//   | access secret [32]? | relay URL length u16 + UTF-8? | address count u8
//   | per address: family u8 (4 or 6), IP [4 or 16], port u16; all integers big-endian.
constexpr std::string_view prefix = "zt";
// Flag bits; parse refuses a record with any other bit set.
constexpr std::uint8_t hasAccessSecret = 0x01;
constexpr std::uint8_t hasRelayUrl = 0x02;

// Prefixes every message so that each parse failure reads the same way.
TransportError ticketError(const std::string& what) {
    return TransportError(TransportError::Kind::invalidTicket, "invalid endpoint ticket: " + what);
}

class Writer {
public:
    void byte(std::uint8_t value) { bytes_.push_back(value); }
    void u16(std::uint16_t value) {
        byte(static_cast<std::uint8_t>(value >> 8));
        byte(static_cast<std::uint8_t>(value & 0xff));
    }
    void raw(std::span<const std::uint8_t> data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Compares against the remaining byte count rather than offset_ + count. This cannot overflow
    // because offset_ never exceeds the size.
    std::span<const std::uint8_t> take(std::size_t count, const char* what) {
        if (bytes_.size() - offset_ < count) {
            throw ticketError(std::string("truncated in ") + what);
        }
        auto part = bytes_.subspan(offset_, count);
        offset_ += count;
        return part;
    }
    std::uint8_t byte(const char* what) { return take(1, what)[0]; }
    std::uint16_t u16(const char* what) {
        auto part = take(2, what);
        // Big-endian: the bytes 0x01 0xBB give 443.
        return static_cast<std::uint16_t>(part[0] << 8 | part[1]);
    }
    template <std::size_t N>
    std::array<std::uint8_t, N> array(const char* what) {
        auto part = take(N, what);
        std::array<std::uint8_t, N> out{};
        std::copy(part.begin(), part.end(), out.begin());
        return out;
    }
    // Lets parse refuse trailing bytes after the last address.
    bool atEnd() const { return offset_ == bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

// Keeps the address count within one byte and the URL length within two, since toString casts
// both.
void validate(const EndpointAddress& address) {
    if (address.directAddresses.size() > EndpointTicket::maxDirectAddresses) {
        throw TransportError(TransportError::Kind::invalidAddress,
                             "too many direct addresses for a ticket");
    }
    if (address.relayUrl && address.relayUrl->size() > EndpointTicket::maxRelayUrlLength) {
        throw TransportError(TransportError::Kind::invalidAddress,
                             "relay URL too long for a ticket");
    }
}

} // namespace

EndpointTicket::EndpointTicket(EndpointAddress address) : address_(std::move(address)) {
    validate(address_);
}

std::string EndpointTicket::toString() const {
    Writer out;
    out.byte(currentVersion);
    // Fields are written in the same order parse reads them, so changing one side alone breaks
    // every ticket.
    out.raw(address_.id.bytes());
    out.byte(static_cast<std::uint8_t>((address_.accessSecret ? hasAccessSecret : 0) |
                                       (address_.relayUrl ? hasRelayUrl : 0)));
    if (address_.accessSecret) {
        out.raw(address_.accessSecret->bytes());
    }
    if (address_.relayUrl) {
        out.u16(static_cast<std::uint16_t>(address_.relayUrl->size()));
        out.raw({reinterpret_cast<const std::uint8_t*>(address_.relayUrl->data()),
                 address_.relayUrl->size()});
    }
    // Fits in one byte because the constructor limits the count to maxDirectAddresses.
    out.byte(static_cast<std::uint8_t>(address_.directAddresses.size()));
    for (const auto& endpoint : address_.directAddresses) {
        // An IPv4-mapped IPv6 endpoint is not v4 here, so it is written as family 6 with 16 bytes.
        if (endpoint.address().is_v4()) {
            out.byte(4);
            out.raw(endpoint.address().to_v4().to_bytes());
        } else {
            out.byte(6);
            out.raw(endpoint.address().to_v6().to_bytes());
        }
        out.u16(endpoint.port());
    }
    return std::string(prefix) + Base32::encode(out.bytes());
}

EndpointTicket EndpointTicket::parse(std::string_view text) {
    // The prefix must be lower case, while the base32 after it may be in either case.
    if (!text.starts_with(prefix)) {
        throw ticketError("it does not start with \"zt\"");
    }
    auto bytes = Base32::decode(text.substr(prefix.size()));
    if (!bytes) {
        throw ticketError("it is not base32 text");
    }
    Reader in(*bytes);
    auto version = in.byte("the version");
    // Only the current version is read; any other version is refused.
    if (version != currentVersion) {
        throw ticketError("unsupported version " + std::to_string(version));
    }
    EndpointId id(in.array<EndpointId::size>("the endpoint id"));
    auto flags = in.byte("the flags");
    if ((flags & ~(hasAccessSecret | hasRelayUrl)) != 0) {
        throw ticketError("unknown flags");
    }
    std::optional<AccessSecret> accessSecret;
    if (flags & hasAccessSecret) {
        accessSecret.emplace(in.array<AccessSecret::size>("the access secret"));
    }
    std::optional<std::string> relayUrl;
    if (flags & hasRelayUrl) {
        auto length = in.u16("the relay URL");
        // An empty URL or one over maxRelayUrlLength is refused before take() reads it.
        if (length == 0 || length > maxRelayUrlLength) {
            throw ticketError("relay URL length out of range");
        }
        auto url = in.take(length, "the relay URL");
        relayUrl.emplace(url.begin(), url.end());
    }
    auto count = in.byte("the address count");
    // A count above the limit is refused before any address is read.
    if (count > maxDirectAddresses) {
        throw ticketError("too many direct addresses");
    }
    std::vector<asio::ip::udp::endpoint> addresses;
    for (unsigned i = 0; i < count; ++i) {
        auto family = in.byte("an address");
        asio::ip::address ip;
        if (family == 4) {
            ip = asio::ip::address_v4(in.array<4>("an IPv4 address"));
        } else if (family == 6) {
            ip = asio::ip::address_v6(in.array<16>("an IPv6 address"));
        } else {
            throw ticketError("unknown address family " + std::to_string(family));
        }
        // The port follows the address bytes, matching the writer's order.
        addresses.emplace_back(ip, in.u16("a port"));
    }
    if (!in.atEnd()) {
        throw ticketError("unexpected bytes after the addresses");
    }
    // Goes through the constructor, which checks the limits once more.
    return EndpointTicket({id, std::move(relayUrl), std::move(addresses), accessSecret});
}

} // namespace P2P
