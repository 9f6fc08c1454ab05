/*
 * Checks the localized format function against a table of cases. The cases cover texts and
 * integers filled in order or by "%n$" position, and "%%" becoming "%". Placeholders with no
 * argument, unknown kinds, position zero or a trailing "%" stay as written, and the smallest
 * 64-bit integer is printed in full.
 */
#include "MacHostApp/Language/Localized.hpp"

#include <gtest/gtest.h>

#include <vector>

using MacHostApp::LocalizedArgument;
using MacHostApp::Localization::format;

namespace {

struct FormatCase {
    const char* format;
    std::vector<LocalizedArgument> arguments;
    const char* expected;
};

TEST(LocalizedFormatTests, FillsTextsAndIntegersInOrderOrByPosition) {
    const std::vector<FormatCase> cases = {
        {"代理启动失败: %@", {QStringLiteral("bind: Address in use")}, "代理启动失败: bind: Address in use"},
        {"已连接 %lld 台手机 · %@", {std::int64_t{2}, QStringLiteral("局域网直连")},
         "已连接 2 台手机 · 局域网直连"},
        {"%2$@ · %1$lld", {std::int64_t{3}, QStringLiteral("LAN")}, "LAN · 3"},
        {"100%% sure", {}, "100% sure"},
        {"%@ and %@", {QStringLiteral("one")}, "one and %@"},
        {"%d stays, %s stays", {QStringLiteral("x")}, "%d stays, %s stays"},
        {"%0$@ is no position", {QStringLiteral("x")}, "%0$@ is no position"},
        {"%lld", {std::int64_t{-9223372036854775807LL - 1}}, "-9223372036854775808"},
        {"ends with %", {}, "ends with %"},
    };
    for (const auto& test : cases) {
        // Each failure prints the format string of its row, so the failing case can be found in
        // the table.
        EXPECT_EQ(format(QString::fromUtf8(test.format), test.arguments).toStdString(),
                  test.expected)
            << test.format;
    }
}

} // namespace
