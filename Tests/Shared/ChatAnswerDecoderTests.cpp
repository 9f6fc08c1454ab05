/*
 * Checks that ChatAnswerDecoder turns a streamed chat answer into the same deltas however its
 * bytes are split between pushes, that an overlong line fails, and how it reports whole lines
 * still waiting. The read helper pushes the pieces in order and drains every complete line after
 * each push. It then calls finish for whatever follows the last break, and keeps any
 * OllamaClientError instead of letting it escape. The cuts helper supplies the splits that the
 * first two tests loop over.
 */
#include "Fixtures/FakeModelServer.hpp"
#include "Shared/ChatAnswerDecoder.hpp"
#include "Shared/OllamaClientError.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Shared::ChatAnswerDecoder;
using Shared::ChatDelta;

namespace {

// The result of one read: every delta in arrival order, the decoder error if one was thrown, and
// whether the decoder had seen the done chunk.
struct Outcome {
    std::vector<ChatDelta> deltas;
    std::optional<Shared::OllamaClientError> error;
    bool done = false;
};

// Reads `answer` pushed in the given pieces, every line as soon as its piece is in.
Outcome read(const std::vector<std::string>& pieces, std::size_t maxLineLength = 1024) {
    ChatAnswerDecoder decoder(maxLineLength);
    Outcome outcome;
    // One buffer is reused for every call and appended in full each time, so the expected lists
    // only match if nextLine and finish leave just the latest line's deltas in it.
    std::vector<ChatDelta> deltas;
    try {
        for (const auto& piece : pieces) {
            decoder.push(piece);
            // A single piece can complete several lines, so the loop runs until nextLine reports
            // none left before the next piece is pushed.
            while (decoder.nextLine(deltas)) {
                outcome.deltas.insert(outcome.deltas.end(), deltas.begin(), deltas.end());
            }
        }
        // Decodes what is left after the last break; for an answer that ends without a break, this
        // is where its final line comes out.
        decoder.finish(deltas);
        outcome.deltas.insert(outcome.deltas.end(), deltas.begin(), deltas.end());
    } catch (const Shared::OllamaClientError& error) {
        // The error is kept rather than rethrown, so the test can still compare the deltas
        // delivered before the failure.
        outcome.error = error;
    }
    // Read after the try block so that it is recorded on the failing path as well.
    outcome.done = decoder.isDone();
    return outcome;
}

// Every way of cutting `answer` in two, and byte by byte.
std::vector<std::vector<std::string>> cuts(const std::string& answer) {
    std::vector<std::vector<std::string>> all;
    // The loop includes at == size, so both the empty-first and empty-second splits are tried; for
    // "ab" this gives {"","ab"}, {"a","b"}, {"ab",""}, followed by the byte-by-byte list
    // {"a","b"}.
    for (std::size_t at = 0; at <= answer.size(); ++at) {
        all.push_back({answer.substr(0, at), answer.substr(at)});
    }
    std::vector<std::string> bytes;
    for (char byte : answer) {
        bytes.emplace_back(1, byte);
    }
    all.push_back(bytes);
    return all;
}

} // namespace

// The answer mixes \r, \r\n and \n breaks, and every split must yield exactly the five expected
// deltas with no error and the done flag set.
TEST(ChatAnswerDecoder, EveryWayOfCuttingTheAnswerGivesTheSameDeltas) {
    // Breaks of every kind, an empty line, a line that is no chunk, and lines after done.
    const std::string answer = Fixtures::chatLine("a", "hm") + "\r" + Fixtures::chatLine("b") +
                               "\r\n\r\n{}\n" + Fixtures::chatLine("c") + "\n" +
                               Fixtures::chatDoneLine(1, 2, 3) + "\nnot read\n";
    // Thinking comes before the token taken from the same chunk. The empty line and the "{}" line
    // add nothing, and the line after the done chunk is not decoded.
    const std::vector<ChatDelta> expected{ChatDelta::thinking("hm"), ChatDelta::token("a"),
                                          ChatDelta::token("b"), ChatDelta::token("c"),
                                          ChatDelta::done(Shared::GenerationStats{1, 2, 3})};
    for (const auto& pieces : cuts(answer)) {
        const auto outcome = read(pieces);
        // The message names the split, so a failing cut can be found among the size + 2 cases.
        EXPECT_EQ(outcome.deltas, expected)
            << pieces.size() << " pieces, the first of " << pieces.front().size() << " bytes";
        EXPECT_FALSE(outcome.error.has_value());
        EXPECT_TRUE(outcome.done);
    }
}

// The 300-byte line exceeds the 256 bound, whether its break arrives in the same piece or hundreds
// of pushes later. The token before it is still delivered, the error is invalidResponse, and the
// done line after it is never reached.
TEST(ChatAnswerDecoder, ALineOverTheBoundFailsHoweverItArrives) {
    const std::string answer =
        Fixtures::chatLine("a") + "\n" + std::string(300, 'x') + "\n" + Fixtures::chatDoneLine();
    for (const auto& pieces : cuts(answer)) {
        const auto outcome = read(pieces, 256);
        EXPECT_EQ(outcome.deltas, std::vector<ChatDelta>{ChatDelta::token("a")});
        EXPECT_EQ(outcome.error, Shared::OllamaClientError::invalidResponse());
    }
}

// hasWaitingLine counts only complete lines behind the one just decoded. The unfinished "{\"par"
// tail does not count, and nextLine returns false while keeping it buffered.
TEST(ChatAnswerDecoder, TellsWhetherAnotherWholeLineWaitsAfterTheOneDecoded) {
    ChatAnswerDecoder decoder;
    std::vector<ChatDelta> deltas;
    decoder.push(Fixtures::chatLine("a") + "\n" + Fixtures::chatLine("b") + "\n" + "{\"par");
    ASSERT_TRUE(decoder.nextLine(deltas));
    EXPECT_EQ(deltas, std::vector<ChatDelta>{ChatDelta::token("a")});
    EXPECT_TRUE(decoder.hasWaitingLine());
    ASSERT_TRUE(decoder.nextLine(deltas));
    EXPECT_FALSE(decoder.hasWaitingLine()) << "only the start of a line is left";
    EXPECT_FALSE(decoder.nextLine(deltas));
}
