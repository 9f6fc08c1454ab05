/*
 * Encodes addresses as the prefix followed by their text forms joined by newlines, and parses that
 * form back. Parsing rejects the whole message on any unparsable address or on more than
 * maxCandidates entries.
 */
#include "P2P/Relay/CandidateMessage.hpp"

#include "P2P/Address/SocketAddressText.hpp"
#include "P2P/TransportError.hpp"

#include <algorithm>
#include <string_view>

namespace P2P::CandidateMessage {

namespace {

constexpr char separator = '\n';

}

std::vector<std::uint8_t> encode(const std::vector<asio::ip::udp::endpoint>& candidates) {
    std::vector<std::uint8_t> message(prefix.begin(), prefix.end());
    // Extra candidates are silently cut off. An empty list encodes to the prefix alone, which
    // parse reads back as an empty list rather than none.
    auto count = std::min(candidates.size(), maxCandidates);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            message.push_back(separator);
        }
        auto text = formatSocketAddress(candidates[i]);
        message.insert(message.end(), text.begin(), text.end());
    }
    return message;
}

std::optional<std::vector<asio::ip::udp::endpoint>> parse(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < prefix.size() ||
        !std::equal(prefix.begin(), prefix.end(), datagram.begin())) {
        return std::nullopt;
    }
    std::string_view text(reinterpret_cast<const char*>(datagram.data()) + prefix.size(),
                          datagram.size() - prefix.size());
    std::vector<asio::ip::udp::endpoint> candidates;
    while (!text.empty()) {
        // Without a separator find gives npos, and min turns that into the remainder, so the last
        // entry needs no terminator.
        auto end = std::min(text.find(separator), text.size());
        // Checked before adding, so 16 entries parse and a 17th rejects the message.
        if (candidates.size() == maxCandidates) {
            return std::nullopt;
        }
        try {
            candidates.push_back(parseSocketAddress(text.substr(0, end)));
        } catch (const TransportError&) {
            return std::nullopt;
        }
        // Skips the separator as well; a trailing separator leaves nothing, so it parses like a
        // message without one.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return candidates;
}

} // namespace P2P::CandidateMessage
