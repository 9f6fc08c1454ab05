// Pictures of the menu in every status and every language, written into the build tree to be
// looked at, with the checks a picture allows: every text fits its place, the QR code reads.

#include "MacHostApp/Appearance/AppFonts.hpp"
#include "MacHostApp/Controller/ErrorLines.hpp"
#include "MacHostApp/Language/ApplicationLanguages.hpp"
#include "MacHostApp/Language/LanguageOverride.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "MacHostApp/View/MenuContent.hpp"
#include "MacHostApp/View/SettingsMenu.hpp"
#include "MacHostCore/Security/KeyStoreError.hpp"
#include "MenuStates.hpp"
#include "Screenshots.hpp"

#include <QFontDatabase>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <vector>

using namespace MacHostApp;
using namespace MacHostAppTests;

namespace {

// One named status; the name goes into the screenshot's file name and into the failure trace.
struct Status {
    const char* name;
    MenuState state;
};

using Platform::UserDefaultsProblem;

// Appears only inside error lines so the pictures show a full path; nothing is read from or
// written to it.
std::filesystem::path settingsFile() {
    return "/home/ana/.config/zembly/defaults.json";
}

// Ready to share but for the keys, which the keychain refuses with `status`.
MenuState waitingForKeys(Platform::KeychainStatus status) {
    MenuState state = MenuStates::ready();
    state.keysUnavailable = true;
    // The line comes from ErrorLines, as the controller makes it, so the picture shows the real
    // wording for each keychain status.
    state.lastError = ErrorLines::keysUnavailable(
        MacHostCore::KeyStoreError(MacHostCore::KeyStoreError::Kind::unexpectedStatus, status));
    return state;
}

// Every status, with the error line and path labels as the controller makes them: already in
// the language in force.
std::vector<Status> statuses() {
    return {
        {"ready", MenuStates::ready()},
        {"port-taken",
         MenuStates::withError(
             MenuStates::ready(),
             ErrorLines::proxyStartFailed(
                 std::system_error(std::make_error_code(std::errc::address_in_use), "bind"),
                 11435))},
        {"no-keyring", waitingForKeys(Platform::Keychain::notAvailable)},
        {"keyring-locked", waitingForKeys(Platform::Keychain::interactionNotAllowed)},
        {"keyring-locked-model-server-off",
         [] {
             // Puts unavailable keys and a stopped model server into one state.
             MenuState state = waitingForKeys(Platform::Keychain::interactionNotAllowed);
             state.status = MacHostCore::HostStatus::Kind::ollamaNotRunning;
             return state;
         }()},
        {"settings-unreadable",
         MenuStates::withError(
             MenuStates::serving(MenuStates::sampleCode, 0),
             ErrorLines::settingsProblem({UserDefaultsProblem::Kind::unreadable,
                                          settingsFile().string() + ".unreadable-2025-03-04-153012",
                                          {}},
                                         settingsFile()))},
        {"settings-not-storable",
         MenuStates::withError(
             MenuStates::serving(MenuStates::sampleCode, 1, L("局域网直连")),
             ErrorLines::settingsProblem({UserDefaultsProblem::Kind::notStorable,
                                          {},
                                          std::make_error_code(std::errc::is_a_directory)},
                                         settingsFile()))},
        {"serving-no-code", MenuStates::serving(std::nullopt, 0)},
        {"serving-0-phones", MenuStates::serving(MenuStates::sampleCode, 0)},
        {"serving-1-phone", MenuStates::serving(MenuStates::sampleCode, 1, L("局域网直连"))},
        {"serving-2-phones", MenuStates::serving(MenuStates::sampleCode, 2, L("安全远程连接"))},
        {"exposed", MenuStates::exposed(MenuStates::sampleCode)},
        {"not-installed", MenuStates::notInstalled()},
        {"not-running", MenuStates::notRunning()},
    };
}

// Labels whose text does not fit them: cut at the end or at the bottom.
std::vector<std::string> cutLabels(const QWidget& root) {
    std::vector<std::string> cut;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        // Hidden and empty labels are skipped, since they draw no text that could be cut.
        if (!label->isVisibleTo(&root) || label->text().isEmpty())
            continue;
        const QRect inside = label->contentsRect();
        // A wrapping label fits when the height it needs at its width is at most its height. Any
        // other label must fit its size hint in both directions, with one pixel of slack: a hint
        // 101 wide fits a contents width of 100, and 102 does not.
        const bool fits = label->wordWrap()
                              ? label->heightForWidth(label->width()) <= label->height()
                              : label->sizeHint().width() <= inside.width() + 1 &&
                                    label->sizeHint().height() <= label->height() + 1;
        if (!fits)
            cut.push_back(label->objectName().toStdString() + ": " + label->text().toStdString());
    }
    return cut;
}

// Visible parts that stick out of their parent: pushed out by a neighbour that needs more room.
std::vector<std::string> partsOutside(const QWidget& root) {
    std::vector<std::string> outside;
    for (const QWidget* part : root.findChildren<QWidget*>()) {
        // Windows are skipped because their geometry is in screen coordinates, not in their
        // parent's.
        if (!part->isVisibleTo(&root) || part->isWindow()) continue;
        // A child's geometry is in its parent's coordinates, so it is compared with the parent's
        // own rect, which starts at 0,0.
        if (!part->parentWidget()->rect().contains(part->geometry()))
            outside.push_back(std::string(part->metaObject()->className()) + " " +
                              part->objectName().toStdString() + " in " +
                              part->parentWidget()->objectName().toStdString());
    }
    return outside;
}

// Delivers the events a change posts (new texts, layout requests, each of which may post the
// next one up the widget tree), so that the picture shows the settled layout.
void settle() {
    // Ten rounds bound how many levels of posted events are flushed; a longer chain would leave
    // the picture unsettled.
    for (int round = 0; round < 10; ++round) QCoreApplication::sendPostedEvents();
}

class ScreenshotTest : public testing::Test {
protected:
    // The typefaces the application registers at start, so that the pictures show them.
    static void SetUpTestSuite() { AppFonts::registerAll(); }

    // Starts at zh-CN; the tests switch it with choose for each language.
    LanguageOverride languages{{"zh-CN"}};
};

TEST_F(ScreenshotTest, EveryStatusInEveryLanguageIsDrawnWholeAndItsQRCodeReads) {
    // In a window that follows its size, as the tray's panel does.
    QWidget panel;
    // With no margins and a fixed-size constraint, the panel resizes to its layout's size hint
    // whenever the content's hint changes, which the size checks rely on.
    auto* layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* menu = new MenuContent(&panel);
    layout->addWidget(menu);
    MenuContent& content = *menu;
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    for (const LanguageOption& option : ApplicationLanguages::options()) {
        const QString code = QString::fromUtf8(option.code);
        // Options with an empty code are skipped; only options that carry a code are chosen and
        // drawn.
        if (code.isEmpty()) continue;
        languages.choose(code);
        settle();
        // Each Status is a copy, and statuses() is rebuilt for every language, so its error lines
        // come out in the language just chosen.
        for (Status status : statuses()) {
            SCOPED_TRACE(code.toStdString() + " " + status.name);
            // The language fields are set to the chosen language, as the controller would set
            // them.
            status.state.effectiveCode = code;
            status.state.language = code;
            status.state.languageNative = ApplicationLanguages::nativeName(code);
            content.setState(status.state);

            settle();

            // The panel has followed the content's new height.
            EXPECT_EQ(panel.size(), content.sizeHint());
            EXPECT_EQ(content.size(), panel.size());
            // Comparing with an empty vector makes gtest print the name and text of each offending
            // label.
            EXPECT_EQ(cutLabels(content), std::vector<std::string>{});
            EXPECT_EQ(partsOutside(content), std::vector<std::string>{});
            const QImage picture = content.grab().toImage();
            Screenshots::save(picture, std::string(status.name) + "-" + code.toStdString());
            // Only a live state with a code draws a QR tile to read.
            if (status.state.isLive() && !status.state.connectionCode.isEmpty()) {
                EXPECT_EQ(Screenshots::readQRCode(picture), std::string(MenuStates::sampleCode));
            }
        }
    }
}

TEST_F(ScreenshotTest, TheSettingsMenuAndItsLanguagesAreDrawnInEachDirection) {
    MenuContent content;
    content.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));
    auto& menu = *content.findChild<SettingsMenu*>();
    for (const LanguageOption& option : ApplicationLanguages::options()) {
        const QString code = QString::fromUtf8(option.code);
        if (code.isEmpty())
            continue;
        languages.choose(code);
        // Each language is drawn twice: serving, and with keys unavailable, when the menu differs;
        // the language submenu is drawn only in the serving case.
        for (const bool keysUnavailable : {false, true}) {
            MenuState state = MenuStates::serving(MenuStates::sampleCode, 1, "P2P");
            if (keysUnavailable)
                state = waitingForKeys(Platform::Keychain::notAvailable);
            state.language = code;
            state.effectiveCode = code;
            state.languageNative = ApplicationLanguages::nativeName(code);
            content.setState(state);
            settle();
            // The cast gives both pointers one type so they can share an initializer list.
            for (QMenu* shown : {static_cast<QMenu*>(&menu), &menu.languageMenu()}) {
                if (keysUnavailable && shown != &menu)
                    continue;
                // Popping up at a point inside the content puts the menu on screen, laid out, so
                // the grab shows it.
                shown->popup(content.mapToGlobal(QPoint(20, 20)));
                ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
                settle();
                const std::string name = shown != &menu    ? "languages-"
                                         : keysUnavailable ? "menu-no-keyring-"
                                                           : "menu-";
                Screenshots::save(shown->grab().toImage(), name + code.toStdString());
                // Hidden before the next popup, so only one menu is open at a time.
                shown->hide();
            }
        }
    }
}

TEST(ScriptFontTests, ChineseArabicAndDevanagariHaveFontsToDrawThem) {
    for (auto system : {QFontDatabase::SimplifiedChinese, QFontDatabase::TraditionalChinese,
                        QFontDatabase::Arabic, QFontDatabase::Devanagari}) {
        // Each script needs at least one installed font family for its texts to be drawn; a
        // failure prints the writing system's number.
        EXPECT_FALSE(QFontDatabase::families(system).isEmpty()) << int(system);
    }
}

} // namespace
