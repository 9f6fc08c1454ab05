/*
 * Checks three things about the application's fonts: once they are registered, each family, size
 * and weight the window asks for resolves to itself; some system font covers every character of
 * each interface language; and a separate probe process reports the right families under chosen
 * font configurations. The first two groups run in this process and rely on one registration per
 * suite. The third starts the probe with FONTCONFIG_FILE set for each row, then compares the
 * probe's list of found families on standard output and its own line on standard error with the
 * table. Rows that need the compiled-in fonts are skipped when the build has none.
 */
#include "MacHostApp/Appearance/AppFonts.hpp"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using MacHostApp::AppFonts;

namespace {

// The build compiles the Geist fonts in when scripts/deps.sh has fetched them.
constexpr bool geistCompiledIn = ZEMBLY_GEIST_EMBEDDED;

class FontsOfTheWindow : public ::testing::Test {
protected:
    // Registration changes the process's font database for the rest of the run, so doing it once
    // per suite covers all eight requests. Without arguments it registers the compiled-in fonts.
    static void SetUpTestSuite() { AppFonts::registerAll(); }

    void SetUp() override {
        // SetUpTestSuite has already run by the time this skip happens, so the registration is
        // attempted in every build.
        if (!geistCompiledIn) {
            GTEST_SKIP() << "built without the Geist fonts (run scripts/deps.sh)";
        }
    }
};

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
    {"Geist", 17, QFont::Bold},        {"Geist", 15, QFont::DemiBold},
    {"Geist", 14, QFont::DemiBold},    {"Geist Mono", 12, QFont::Medium},
    {"Geist Mono", 13, QFont::Medium}, {"Inter", 12, QFont::Normal},
    {"Inter", 13, QFont::Normal},      {"Inter", 14, QFont::Normal},
};

class FontRequestsOfTheWindow : public FontsOfTheWindow,
                                public ::testing::WithParamInterface<FontRequest> {};

} // namespace

TEST_P(FontRequestsOfTheWindow, GetTheirOwnFamilyInTheirOwnWeight) {
    const FontRequest& request = GetParam();
    QFont font(QString::fromUtf8(request.family), request.points, request.weight);
    // QFontInfo reports the face the database actually matched. QFont alone only echoes what was
    // asked, so a missing family or weight shows up only here.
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

// Words of the translations, without spaces and punctuation so that one font must have them all.
const Sample samples[] = {
    {"Simplified Chinese", QFontDatabase::SimplifiedChinese,
     "开启安全远程连接失败未找到已连接台手机"},
    {"Traditional Chinese", QFontDatabase::TraditionalChinese, "開啟安全遠端連線失敗找不到"},
    {"Arabic", QFontDatabase::Arabic, "تعذّرفتحالاتصالالآمنعنبُعد"},
    {"Devanagari", QFontDatabase::Devanagari, "सुरक्षितरिमोटकनेक्शनखोलनेमेंविफल"},
};

bool hasEveryCharacter(const QString& family, const QString& text) {
    const QFontMetrics metrics{QFont(family)};
    // inFontUcs4 takes code points, so the text is split into UCS-4 values rather than 16-bit
    // units. all_of is true for empty text, which no sample is.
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
    // Only fonts that declare the script are tried, and it is enough for one of them to cover the
    // whole sample.
    const QStringList families = QFontDatabase::families(sample.writingSystem);
    EXPECT_TRUE(std::any_of(families.cbegin(), families.cend(),
                            [&](const QString& family) { return hasEveryCharacter(family, text); }))
        << "fonts for the script: " << families.join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Scripts, TextsOfTheInterfaceLanguages, ::testing::ValuesIn(samples));

namespace {

enum class SystemFonts { all, notoOnly, dejaVuOnly };
enum class FontFolder { compiledIn, withoutFonts };

struct FontSituation {
    const char* name;
    SystemFonts systemFonts;
    FontFolder folder;
    const char* found;
    const char* reported; // the one line on standard error; empty: none
};

void PrintTo(const FontSituation& row, std::ostream* out) {
    *out << row.name;
}

// found is compared with the probe's output as a single string, so the order of the families and
// the ", " separators in each row matter.
const FontSituation fontSituations[] = {
    {"every font there", SystemFonts::all, FontFolder::compiledIn,
     "Geist, Geist Mono, Inter, Noto Sans Arabic", ""},
    {"Inter not installed", SystemFonts::notoOnly, FontFolder::compiledIn,
     "Geist, Geist Mono, Noto Sans Arabic", "zembly: fonts not found, using fallbacks for: Inter"},
    {"nothing but a broken file to register and no Inter", SystemFonts::notoOnly,
     FontFolder::withoutFonts, "Noto Sans Arabic",
     "zembly: fonts not found, using fallbacks for: Geist, Geist Mono, Inter"},
    {"no Arabic face that joins its letters", SystemFonts::dejaVuOnly, FontFolder::compiledIn,
     "Geist, Geist Mono", "zembly: fonts not found, using fallbacks for: Inter, Noto Sans Arabic"},
};

class FontRegistrationInAProcess : public ::testing::TestWithParam<FontSituation> {};

} // namespace

// The application goes on with Qt's fallback and says once which families it lacks.
TEST_P(FontRegistrationInAProcess, NamesTheMissingFamiliesOnOneLine) {
    const FontSituation& row = GetParam();
    // The withoutFonts row passes its own folder to the probe, so it runs in every build.
    if (!geistCompiledIn && row.folder == FontFolder::compiledIn) {
        GTEST_SKIP() << "built without the Geist fonts (run scripts/deps.sh)";
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QStringList arguments;
    // The folder's only file fails to register, so none of the compiled-in families is found and
    // all three are reported missing.
    if (row.folder == FontFolder::withoutFonts) {
        QFile broken(folder.filePath(QStringLiteral("Broken.ttf")));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a font");
        arguments << folder.path();
    }
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // For SystemFonts::all the variable is left as inherited, so the probe sees the machine's
    // usual fonts.
    if (row.systemFonts == SystemFonts::notoOnly) {
        environment.insert(QStringLiteral("FONTCONFIG_FILE"), QStringLiteral(NOTO_ONLY_FONTCONFIG));
    } else if (row.systemFonts == SystemFonts::dejaVuOnly) {
        environment.insert(QStringLiteral("FONTCONFIG_FILE"),
                           QStringLiteral(DEJAVU_ONLY_FONTCONFIG));
    }
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(APP_FONTS_PROBE), arguments);
    // -1 waits with no time limit. A crash or a non-zero exit then fails the row before any output
    // is compared.
    ASSERT_TRUE(probe.waitForFinished(-1));
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(probe.exitCode(), 0);

    // trimmed drops the newline that std::endl writes after the list.
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(),
              QString::fromUtf8(row.found));
    // Qt may warn on its own; ours are the lines that start with the program's name.
    QStringList ours;
    for (const QString& line : QString::fromUtf8(probe.readAllStandardError()).split('\n')) {
        if (line.startsWith(QStringLiteral("zembly:"))) {
            ours << line;
        }
    }
    // An empty reported string means no line is expected: for "every font there" the expected list
    // is empty, not a list holding one empty line.
    EXPECT_EQ(ours, *row.reported ? QStringList{QString::fromUtf8(row.reported)} : QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Situations, FontRegistrationInAProcess,
                         ::testing::ValuesIn(fontSituations));
