/*
 * Checks that CapturedOutput turns raw bytes into valid UTF-8, even when a character is split
 * across writes. Invalid or incomplete sequences become replacement bytes once finish() is called.
 * The buffer keeps only the newest bytes up to its capacity and never cuts a character in half.
 */
#include "MacHostCore/Transport/CapturedOutput.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace MacHostCore {
namespace {

// The three bytes the decoder emits in place of each invalid or cut-off sequence.
const std::string replacement = "\xEF\xBF\xBD";

TEST(CapturedOutputTests, DecodesUtf8ReplacingInvalidBytes) {
    struct Case {
        std::vector<std::string> writes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"plain ", "ascii"}, "plain ascii"},
        {{"\xE6\xA8\xA1\xE5\x9E\x8B"}, "模型"},
        {{"a\xE6", "\xA8", "\xA1z"}, "a模z"},           // split over three writes
        {{"\xF0\x9F\x98", "\x80"}, "\xF0\x9F\x98\x80"}, // four bytes, split
        {{"a\xFF"
          "b"},
         "a" + replacement + "b"},                                   // never valid
        {{"\xC0\xAF"}, replacement + replacement},                   // overlong
        {{"\xED\xA0\x80"}, replacement + replacement + replacement}, // surrogate
        {{"\xE6\xA8z"}, replacement + "z"},                          // truncated sequence
        {{"\x80x"}, replacement + "x"},                              // stray continuation
    };
    for (const auto& c : cases) {
        // A capacity of 1024 is far above every case's length, so no trimming takes part here.
        CapturedOutput output(1024);
        for (const auto& write : c.writes) {
            output.append(write);
        }
        output.finish();
        EXPECT_EQ(output.text(), c.text);
    }
}

TEST(CapturedOutputTests, IncompleteCharacterAtTheEndBecomesAReplacementWhenFinished) {
    CapturedOutput output(1024);
    output.append("ok\xE6\xA8");
    // Before finish() the two bytes of an unfinished character are held back, because the next
    // write could complete them.
    EXPECT_EQ(output.text(), "ok");
    output.finish();
    EXPECT_EQ(output.text(), "ok" + replacement);
}

TEST(CapturedOutputTests, KeepsTheLatestBytesCutAtACharacterBoundary) {
    CapturedOutput output(8);
    output.append("0123456789");
    EXPECT_EQ(output.text(), "23456789");
    // Eight kept bytes plus six new ones make fourteen; keeping the last eight starts exactly at
    // '8', so nothing is split.
    output.append("模型"); // six bytes
    EXPECT_EQ(output.text(), "89模型");
    output.append("xyz");
    // Keeping eight bytes would split the first character; it is dropped whole.
    EXPECT_EQ(output.text(), "型xyz");
}

} // namespace
} // namespace MacHostCore
