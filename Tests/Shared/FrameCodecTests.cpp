/*
 * Tests length-prefixed framing, where each frame is a 4-byte big-endian length followed by that
 * many payload bytes. FrameDecoder keeps partial input across push calls and returns, in order,
 * the payloads that each push completes. FrameEncoder builds a frame from a payload, and the
 * decoder must read it back.
 */
#include "Shared/Crypto/FrameDecoder.hpp"
#include "Shared/Crypto/FrameEncoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Platform::Bytes;
using Shared::FrameDecoder;
using Shared::FrameEncoder;

TEST(FrameCodec, DecodesPushesOfAnySize) {
    struct Case {
        std::string name;
        std::vector<Bytes> pushes;
        // Each entry belongs to one push and lists the payloads that push completes; it is empty
        // when the push only buffers.
        std::vector<std::vector<Bytes>> payloadsPerPush;
    };
    const Bytes abc{'a', 'b', 'c'};
    const std::vector<Case> cases{
        {"no bytes", {{}}, {{}}},
        {"one frame and the start of the next, then the rest",
         {{0, 0, 0, 3, 'a', 'b', 'c', 0, 0}, {0, 1, 0x7A}},
         {{abc}, {{0x7A}}}},
        {"split inside the length and the payload",
         {{0}, {0, 0}, {3, 'a'}, {'b'}, {'c'}, {}},
         {{}, {}, {}, {}, {abc}, {}}},
        {"several frames in one push",
         {{0, 0, 0, 1, 'x', 0, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c'}},
         {{{'x'}, {}, abc}}},
        {"empty payload", {{0, 0, 0, 0}}, {{{}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDecoder decoder;
        for (std::size_t i = 0; i < c.pushes.size(); ++i) {
            EXPECT_EQ(decoder.push(c.pushes[i]), c.payloadsPerPush[i]) << "push " << i;
        }
    }
}

TEST(FrameCodec, EncodesTheLengthBigEndian) {
    EXPECT_EQ(FrameEncoder::encode(Bytes{}), (Bytes{0, 0, 0, 0}));
    const Bytes payload(300, 0x55);
    const auto frame = FrameEncoder::encode(payload);
    ASSERT_EQ(frame.size(), 304U);
    // 300 is 0x012C, so the header reads 0, 0, 1, 0x2C.
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{0, 0, 1, 0x2C}));
    FrameDecoder decoder;
    EXPECT_EQ(decoder.push(frame), std::vector<Bytes>{payload});
}

TEST(FrameCodec, RefusesAnAnnouncedLengthAboveTheCap) {
    FrameDecoder atCap;
    EXPECT_TRUE(atCap.push(Bytes{0x02, 0, 0, 0}).empty()); // exactly 32 MiB is allowed

    // 0x02000001 is one byte over 0x02000000, which is 32 MiB. The decoder throws as soon as the
    // four header bytes are complete.
    for (const Bytes& header : {Bytes{0x02, 0, 0, 1}, Bytes{0xFF, 0xFF, 0xFF, 0xFF}}) {
        FrameDecoder decoder;
        try {
            decoder.push(header);
            ADD_FAILURE() << "accepted";
        } catch (const FrameDecoder::PayloadTooLarge& error) {
            EXPECT_GT(error.announcedLength(), FrameDecoder::maxPayloadLength);
        }
        // Once a length is refused, later pushes throw as well instead of reading on.
        EXPECT_THROW(decoder.push(Bytes{0}), FrameDecoder::PayloadTooLarge); // stays refused
    }
}

} // namespace
