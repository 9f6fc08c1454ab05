#include "Appearance/AppFonts.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using MacHostApp::AppFonts;

namespace {

// The build compiles the Geist fonts in when scripts/deps.sh has fetched them.
constexpr bool geistCompiledIn = ZEMBLY_GEIST_EMBEDDED;

class FontsOfTheWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { status = AppFonts::registerAll(QStringLiteral(":/fonts"), report); }

    void SetUp() override {
        if (!geistCompiledIn) {
            GTEST_SKIP() << "built without the Geist fonts (run scripts/deps.sh)";
        }
    }

    static inline std::ostringstream report;
    static inline AppFonts::Status status;
};

} // namespace

TEST_F(FontsOfTheWindow, AreAllFoundAndNothingIsReported) {
    EXPECT_EQ(status.found, QStringList({"Geist", "Geist Mono", "Inter"}));
    EXPECT_TRUE(status.missing.isEmpty()) << status.missing.join(", ").toStdString();
    EXPECT_EQ(report.str(), "");
}

namespace {

struct FontRequest {
    const char* family;
    int points;
    QFont::Weight weight;
};

void PrintTo(const FontRequest& request, std::ostream* out) {
    *out << request.family << ' ' << request.points << " weight " << request.weight;
}

// Every family, size and weight the window asks for.
const FontRequest fontRequests[] = {
    {"Geist", 17, QFont::Bold},       {"Geist", 15, QFont::DemiBold},
    {"Geist", 14, QFont::DemiBold},   {"Geist Mono", 12, QFont::Medium},
    {"Geist Mono", 13, QFont::Medium}, {"Inter", 12, QFont::Normal},
    {"Inter", 13, QFont::Normal},     {"Inter", 14, QFont::Normal},
};

class FontRequestsOfTheWindow : public FontsOfTheWindow,
                                public ::testing::WithParamInterface<FontRequest> {};

} // namespace

TEST_P(FontRequestsOfTheWindow, GetTheirOwnFamilyInTheirOwnWeight) {
    const FontRequest& request = GetParam();
    QFont font(QString::fromUtf8(request.family), request.points, request.weight);
    const QFontInfo resolved(font);
    EXPECT_EQ(resolved.family(), QString::fromUtf8(request.family));
    EXPECT_EQ(resolved.weight(), request.weight);
}

INSTANTIATE_TEST_SUITE_P(Requests, FontRequestsOfTheWindow, ::testing::ValuesIn(fontRequests));

namespace {

struct Sample {
    const char* script;
    QFontDatabase::WritingSystem writingSystem;
    const char* text;
};

void PrintTo(const Sample& sample, std::ostream* out) {
    *out << sample.script;
}

const Sample samples[] = {
    {"Chinese", QFontDatabase::SimplifiedChinese, "已连接台手机正在准备连接码"},
    {"Arabic", QFontDatabase::Arabic, "جاهزامسحالرمزبهاتفك"},
    {"Devanagari", QFontDatabase::Devanagari, "फ़ोनसेस्कैनकरकेकनेक्टकरें"},
};

bool hasEveryCharacter(const QString& family, const QString& text) {
    const QFontMetrics metrics{QFont(family)};
    const QList<uint> characters = text.toUcs4();
    return std::all_of(characters.cbegin(), characters.cend(),
                       [&](uint character) { return metrics.inFontUcs4(character); });
}

class TextsOfTheInterfaceLanguages : public ::testing::TestWithParam<Sample> {};

} // namespace

// Inter has none of these scripts; Qt draws them with a system font that has them, and without
// one they show as empty boxes.
TEST_P(TextsOfTheInterfaceLanguages, HaveASystemFontWithEveryCharacter) {
    const Sample& sample = GetParam();
    const QString text = QString::fromUtf8(sample.text);
    const QStringList families = QFontDatabase::families(sample.writingSystem);
    EXPECT_TRUE(std::any_of(families.cbegin(), families.cend(),
                            [&](const QString& family) { return hasEveryCharacter(family, text); }))
        << "fonts for the script: " << families.join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Scripts, TextsOfTheInterfaceLanguages, ::testing::ValuesIn(samples));
