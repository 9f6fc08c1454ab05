/*
 * Parameterised test of a byte comparison that must give the same answer for vectors of uint8_t
 * and for spans of std::byte, with the arguments in either order. The cases include empty inputs,
 * differences at the first byte, the last byte or only the top bit, and inputs of different
 * lengths, including a prefix and runs of zeros, all of which must compare unequal.
 */
#include "Platform/ConstantTimeEqual.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

namespace {

struct Case {
    const char* name;
    std::vector<std::uint8_t> lhs;
    std::vector<std::uint8_t> rhs;
    bool equal;
};

class ConstantTimeEqual : public ::testing::TestWithParam<Case> {};

TEST_P(ConstantTimeEqual, AnswersWhetherTheBytesAreTheSame) {
    const auto& example = GetParam();
    EXPECT_EQ(Platform::constantTimeEqual(example.lhs, example.rhs), example.equal);
    EXPECT_EQ(Platform::constantTimeEqual(example.rhs, example.lhs), example.equal);
    EXPECT_EQ(Platform::constantTimeEqual(std::as_bytes(std::span(example.lhs)),
                                          std::as_bytes(std::span(example.rhs))),
              example.equal);
}

// The last argument names each instance after Case::name, so the names must be unique and usable
// as test-name identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConstantTimeEqual,
    ::testing::Values(Case{"BothEmpty", {}, {}, true},
                      Case{"SameBytes", {1, 2, 3, 0xff}, {1, 2, 3, 0xff}, true},
                      Case{"FirstByteDiffers", {9, 2, 3}, {1, 2, 3}, false},
                      Case{"LastByteDiffers", {1, 2, 3}, {1, 2, 4}, false},
                      Case{"OnlyTheTopBitDiffers", {0x00, 0x80}, {0x00, 0x00}, false},
                      Case{"OneIsAPrefixOfTheOther", {1, 2, 3}, {1, 2}, false},
                      Case{"EmptyAgainstSomething", {}, {0}, false},
                      Case{"ZerosOfDifferentLengths", {0, 0}, {0, 0, 0}, false}),
    [](const auto& example) { return std::string(example.param.name); });

} // namespace
