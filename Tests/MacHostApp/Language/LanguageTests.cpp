/*
 * Tests how the application picks, shows and keeps its interface language. ApplicationLanguages
 * turns a system's list of interface languages into the first code the application speaks and
 * gives each code's native name. LanguageManager reads and stores the user's choice through
 * UserDefaults, with an empty choice meaning "follow the system", and signals each change.
 * LanguageOverride is given the system's languages for each test, and L looks texts up in whatever
 * language is then in effect.
 */
#include "MacHostApp/Language/ApplicationLanguages.hpp"
#include "MacHostApp/Language/LanguageManager.hpp"
#include "MacHostApp/Language/LanguageOverride.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "Platform/UserDefaults.hpp"
#include "Support/TemporaryFolder.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace MacHostApp;

namespace {

// One system language list and the code the application is expected to pick from it.
struct PreferenceCase {
    QStringList uiLanguages;
    const char* expected;
};

TEST(ApplicationLanguagesTests, TheSystemsFirstLanguageThatTheApplicationSpeaksWins) {
    // For example, {"de-DE", "fr-FR", "en"} gives "fr": German is passed over, and fr-FR loses its
    // region. {"de", "nl"} and the empty list fall back to "en". The empty first entry of {"",
    // "es-419"} is skipped, so the result is "es". Plain "zh" becomes "zh-Hans", and a region of
    // TW or HK selects "zh-Hant".
    const std::vector<PreferenceCase> cases = {
        {{"zh-CN"}, "zh-Hans"},          {{"zh_TW"}, "zh-Hant"},
        {{"zh-Hans-CN"}, "zh-Hans"},     {{"zh-Hant-HK"}, "zh-Hant"},
        {{"zh"}, "zh-Hans"},             {{"pt-BR", "en"}, "pt"},
        {{"en-GB"}, "en"},               {{"de-DE", "fr-FR", "en"}, "fr"},
        {{"de", "nl"}, "en"},            {{}, "en"},
        {{"ar-EG"}, "ar"},               {{"hi-IN"}, "hi"},
        {{"id_ID.UTF-8"}, "id"},         {{"", "es-419"}, "es"},
    };
    for (const auto& test : cases) {
        // The message joins the input list, so a failing case names itself.
        EXPECT_EQ(ApplicationLanguages::preferred(test.uiLanguages).toStdString(), test.expected)
            << test.uiLanguages.join(',').toStdString();
    }
}

TEST(ApplicationLanguagesTests, ANativeNameIsTheRowsOrTheCodeItself) {
    // Codes without a row, such as "en-GB" and "", come back unchanged.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"en", "English"},  {"zh-Hans", "简体中文"}, {"ar", "العربية"},
        {"en-GB", "en-GB"}, {"", ""},               {"id", "Bahasa Indonesia"},
    };
    for (const auto& [code, native] : cases) {
        EXPECT_EQ(ApplicationLanguages::nativeName(QString::fromUtf8(code)).toStdString(), native);
    }
}

// Counts the LanguageChange events a window receives.
class LanguageWatcher : public QWidget {
public:
    int changes = 0;

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::LanguageChange) ++changes;
        QWidget::changeEvent(event);
    }
};

// Each test gets a fresh folder, so stored choices never carry over from one test to the next.
class LanguageManagerTests : public testing::Test {
protected:
    // A second UserDefaults on the same file, so the checks see what the manager stored there and
    // not only what `defaults` holds.
    std::unique_ptr<Platform::UserDefaults> reopenedDefaults() const {
        return std::make_unique<Platform::UserDefaults>(defaultsFile());
    }
    std::filesystem::path defaultsFile() const { return folder.path() / "defaults.json"; }

    PlatformTests::TemporaryFolder folder;
    // Declared after `folder`, which must already exist when defaultsFile() is called here.
    Platform::UserDefaults defaults{defaultsFile()};
};

TEST_F(LanguageManagerTests, FirstLaunchFollowsTheSystem) {
    LanguageOverride override({"zh-CN", "en"});
    LanguageManager manager(override, defaults);

    // With no stored choice, language() is empty and the effective code follows the system's first
    // language the application speaks.
    EXPECT_EQ(manager.language(), "");
    EXPECT_EQ(manager.effectiveCode(), "zh-Hans");
    EXPECT_EQ(manager.currentNative(), "简体中文");
    EXPECT_EQ(L("开启分享"), "开启分享");
}

TEST_F(LanguageManagerTests, AChoiceIsStoredAndAppliesAtOnceToEveryLookupAndWindow) {
    LanguageOverride override({"en"});
    LanguageManager manager(override, defaults);
    LanguageWatcher window;
    int announced = 0;
    QObject::connect(&manager, &LanguageManager::languageChanged, [&] { ++announced; });
    EXPECT_EQ(L("开启分享"), "Start Sharing");

    manager.set("zh-Hant");
    // Delivers the queued LanguageChange events, so the window's count can be checked. The test
    // requires at least one.
    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(announced, 1);
    EXPECT_GE(window.changes, 1);
    EXPECT_EQ(manager.language(), "zh-Hant");
    EXPECT_EQ(manager.currentNative(), "繁體中文");
    EXPECT_EQ(L("开启分享"), "開啟分享");
    EXPECT_EQ(reopenedDefaults()->string(LanguageManager::storageKey), "zh-Hant");

    // Going back to following the system stores an empty string rather than removing the key.
    // Compare the absent key expected at 772.
    manager.set("");
    EXPECT_EQ(manager.effectiveCode(), "en");
    EXPECT_EQ(L("开启分享"), "Start Sharing");
    EXPECT_EQ(reopenedDefaults()->string(LanguageManager::storageKey), "");
}

TEST_F(LanguageManagerTests, EveryManagerFollowsTheOneChoice) {
    LanguageOverride override({"en"});
    // Two managers share one override and one defaults, so a choice made through one must reach
    // the other's signal.
    LanguageManager window(override, defaults);
    LanguageManager tray(override, defaults);
    int trayAnnounced = 0;
    QObject::connect(&tray, &LanguageManager::languageChanged, [&] { ++trayAnnounced; });

    window.set("ar");

    EXPECT_EQ(trayAnnounced, 1);
    EXPECT_EQ(tray.language(), "ar");
    EXPECT_EQ(tray.currentNative(), "العربية");
    // A manager made afterwards starts from the stored choice.
    LanguageManager later(override, defaults);
    EXPECT_EQ(later.language(), "ar");
}

TEST_F(LanguageManagerTests, ChoosingTheCurrentLanguageDoesNothing) {
    LanguageOverride override({"en"});
    LanguageManager manager(override, defaults);
    int announced = 0;
    QObject::connect(&manager, &LanguageManager::languageChanged, [&] { ++announced; });

    // The empty choice is already current, so no signal is emitted and nothing is written.
    manager.set("");

    EXPECT_EQ(announced, 0);
    EXPECT_FALSE(reopenedDefaults()->string(LanguageManager::storageKey).has_value());
}

TEST_F(LanguageManagerTests, AStoredCodeOutsideTheTableMeansFollowTheSystem) {
    // Unknown codes, path-like text and case or region variants all count as no choice, so the
    // system's fr-FR gives "fr".
    for (const char* stored : {"xx", "../../../etc/passwd", "en-GB", "EN", "zh-Hans/../ar"}) {
        defaults.setString(LanguageManager::storageKey, stored);
        LanguageOverride override({"fr-FR"});
        LanguageManager manager(override, defaults);
        EXPECT_EQ(manager.language(), "") << stored;
        EXPECT_EQ(manager.effectiveCode(), "fr") << stored;
    }
}

TEST_F(LanguageManagerTests, TheNextLaunchStartsInTheStoredLanguage) {
    defaults.setString(LanguageManager::storageKey, "es");
    LanguageOverride override({"en"});
    LanguageManager manager(override, defaults);

    EXPECT_EQ(manager.language(), "es");
    // Only checks that the text is neither English nor the source, without fixing the Spanish
    // wording.
    EXPECT_NE(L("开启分享"), "Start Sharing");
    EXPECT_NE(L("开启分享"), "开启分享");
}

TEST_F(LanguageManagerTests, ATextMissingFromTheTablesShowsItsSourceFilledIn) {
    LanguageOverride override({"fr"});
    EXPECT_EQ(L("这不是应用的文本: %@", QStringLiteral("x")), "这不是应用的文本: x");
}

TEST_F(LanguageManagerTests, ThePhoneCountPicksTheLanguagesPluralForm) {
    LanguageOverride override({"en"});
    EXPECT_EQ(L("已连接 %lld 台手机", std::int64_t{1}), "1 phone connected");
    EXPECT_EQ(L("已连接 %lld 台手机 · %@", std::int64_t{2}, QStringLiteral("LAN")),
              "2 phones connected · LAN");
    // choose() switches the override's language directly, without a manager.
    override.choose("zh-Hans");
    EXPECT_EQ(L("已连接 %lld 台手机", std::int64_t{2}), "已连接 2 台手机");
}

// A number that counts nothing (a port, a status code) picks no form: a text without plural
// forms is translated whatever the number.
TEST_F(LanguageManagerTests, ANumberInATextWithoutPluralFormsIsFilledIntoItsOneTranslation) {
    LanguageOverride override({"fr"});
    // A count of 1, a port-sized number and a negative number all receive the same single
    // translation.
    for (const std::int64_t number : {std::int64_t{1}, std::int64_t{11435}, std::int64_t{-2070}}) {
        EXPECT_EQ(L("密钥环服务出错 (%lld)", number),
                  QString("erreur du service de trousseau (%1)").arg(number));
    }
}

} // namespace
