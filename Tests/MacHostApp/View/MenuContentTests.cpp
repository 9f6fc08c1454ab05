// The menu view as it shows a state and turns presses into requests, in a real window.

#include "MacHostApp/Appearance/AppFonts.hpp"
#include "MacHostApp/Language/ApplicationLanguages.hpp"
#include "MacHostApp/Language/LanguageOverride.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "MacHostApp/View/AppVersion.hpp"
#include "MacHostApp/View/BusyIndicator.hpp"
#include "MacHostApp/View/CodeRow.hpp"
#include "MacHostApp/View/ConnectedStatusLine.hpp"
#include "MacHostApp/View/ContentRegion.hpp"
#include "MacHostApp/View/CopyButton.hpp"
#include "MacHostApp/View/ElidedLabel.hpp"
#include "MacHostApp/View/FooterRow.hpp"
#include "MacHostApp/View/LiveBadge.hpp"
#include "MacHostApp/View/MenuContent.hpp"
#include "MacHostApp/View/SettingsMenu.hpp"
#include "MacHostApp/View/StatusPrompt.hpp"
#include "MenuStates.hpp"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

using namespace MacHostApp;
using namespace MacHostAppTests;
using Kind = MacHostCore::HostStatus::Kind;

// Stands in for the user's browser: records the addresses it is asked to open.
class Browser : public QObject {
    Q_OBJECT

public:
    // Each address passed to open(), in the order it arrived.
    QList<QUrl> opened;

public Q_SLOTS:
    // QDesktopServices reaches this through the slot name given to setUrlHandler, so it must stay
    // a slot called open.
    void open(const QUrl& url) { opened.push_back(url); }
};

namespace {

// The parts of the content region, by name.
constexpr const char* parts[] = {"errorLine",       "readyText", "startSharingButton",
                                 "statusPrompt",    "liveCard",  "qrTile",
                                 "codePlaceholder", "codeRow",   "liveBadge"};

// Each test starts with zh-Hans chosen and the content window shown and exposed. That is why the
// expected texts below are Chinese, and why geometry and painting checks can use real sizes.
class MenuContentTest : public testing::Test {
protected:
    MenuContentTest() {
        languages.choose("zh-Hans");
        content.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&content));
    }

    // adjustSize lets the window take the new blocks' sizes, and sendPostedEvents delivers queued
    // events such as layout requests before the test inspects any widget.
    void show(const MenuState& state) {
        content.setState(state);
        content.adjustSize();
        QCoreApplication::sendPostedEvents();
    }

    // Finds a descendant by object name and type. A missing name or wrong type throws instead of
    // returning null, so the test fails loudly rather than crashing.
    template <typename Widget = QWidget>
    Widget& part(const char* name) {
        auto* found = content.findChild<Widget*>(QString::fromLatin1(name));
        if (found == nullptr)
            throw std::logic_error(std::string("no part named ") + name);
        return *found;
    }
    // isVisibleTo(&content) asks whether the part would show while content shows, so it does not
    // depend on the window's own state.
    bool shows(const char* name) { return part(name).isVisibleTo(&content); }
    QString labelText(const char* name) { return part<QLabel>(name).text(); }

    // The settings menu's entries as their texts; "—" for a separator.
    std::vector<QString> menuEntries() {
        std::vector<QString> entries;
        for (QAction* action : part<SettingsMenu>("settingsMenu").actions())
            entries.push_back(action->isSeparator() ? QStringLiteral("—") : action->text());
        return entries;
    }
    // Returns the first action whose text matches exactly; throws when none does.
    QAction& menuEntry(const QString& text) {
        for (QAction* action : part<SettingsMenu>("settingsMenu").actions())
            if (action->text() == text)
                return *action;
        throw std::logic_error("no menu entry " + text.toStdString());
    }

    // languages is declared before content, so it is built first and destroyed last; content
    // exists only while the override is in force.
    LanguageOverride languages{{"zh-CN"}};
    MenuContent content;
};

// shown names the parts from `parts` that must be visible, and every other part must be hidden.
// bridge is the expected text of the bridgeState label.
struct StatusCase {
    const char* name;
    MenuState state;
    std::vector<const char*> shown;
    const char* bridge;
};

TEST_F(MenuContentTest, EachStatusShowsItsOwnBlockAndTheBadgeOnlyWhileSharing) {
    const std::vector<StatusCase> cases = {
        {"ready", MenuStates::ready(), {"readyText", "startSharingButton"}, "桥接空闲"},
        {"ready with an error",
         MenuStates::withError(MenuStates::ready(), "代理启动失败: address in use"),
         {"errorLine", "readyText", "startSharingButton"},
         "桥接空闲"},
        {"serving without a code",
         MenuStates::serving(std::nullopt, 0),
         {"liveCard", "codePlaceholder", "liveBadge"},
         "桥接运行中"},
        {"serving with a code",
         MenuStates::serving(MenuStates::sampleCode, 0),
         {"liveCard", "qrTile", "codeRow", "liveBadge"},
         "桥接运行中"},
        {"exposed",
         MenuStates::exposed(MenuStates::sampleCode),
         {"liveCard", "qrTile", "codeRow", "liveBadge"},
         "桥接运行中"},
        {"not installed", MenuStates::notInstalled(), {"statusPrompt"}, "桥接空闲"},
        // Nothing offers to start what cannot run without its keys.
        {"ready, the keyring cannot give the keys",
         MenuStates::waitingForKeys(),
         {"errorLine", "statusPrompt"},
         "桥接空闲"},
        // A proxy that still runs does not count while the model server is not running.
        {"not running with a code left",
         [] {
             MenuState state = MenuStates::notRunning();
             state.connectionCode = MenuStates::sampleCode;
             return state;
         }(),
         {"statusPrompt"},
         "桥接空闲"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        show(test.state);
        // Every named part is checked, so a block shown by mistake fails just as a missing one
        // does. For example, in "ready" only readyText and startSharingButton may be visible.
        for (const char* name : parts) {
            // Compared as string_view because comparing the two const char* values would compare
            // addresses, not text.
            const bool expected = std::find_if(test.shown.begin(), test.shown.end(), [&](auto s) {
                                      return std::string_view(s) == name;
                                  }) != test.shown.end();
            EXPECT_EQ(shows(name), expected) << name;
        }
        EXPECT_EQ(labelText("bridgeState"), test.bridge);
    }
}

TEST_F(MenuContentTest, TheTextsOfEachBlockAreTheirKeysInTheLanguageInForce) {
    show(MenuStates::ready());
    EXPECT_EQ(labelText("readyText"), "准备就绪 · 开启后手机可扫码连接");
    EXPECT_EQ(part<QAbstractButton>("startSharingButton").text(), "开启分享");
    EXPECT_EQ(labelText("title"), "Zembly");
    EXPECT_EQ(part<ElidedLabel>("computerName").text(), "Test Desk");

    show(MenuStates::serving(std::nullopt, 0));
    EXPECT_EQ(labelText("liveCaption"), "正在准备连接码…");
    // The spinner animates only while no code has arrived; with a code it stops.
    EXPECT_TRUE(part<BusyIndicator>("spinner").isAnimating());
    EXPECT_EQ(part<LiveBadge>("liveBadge").text(), "分享中");

    show(MenuStates::serving(MenuStates::sampleCode, 0));
    EXPECT_EQ(labelText("liveCaption"), "用手机 App 扫码连接");
    EXPECT_EQ(labelText("codeCaption"), "连接码");
    EXPECT_EQ(part<CopyButton>("copyButton").title(), "复制");
    EXPECT_FALSE(part<BusyIndicator>("spinner").isAnimating());

    show(MenuStates::notInstalled());
    // prompt stays the same widget across the states that follow; only its title and link change.
    auto& prompt = part<StatusPrompt>("statusPrompt");
    EXPECT_EQ(prompt.title(), "未检测到 Ollama");
    // ASSERT, because link() is dereferenced on the next line.
    ASSERT_TRUE(prompt.link().has_value());
    EXPECT_STREQ(prompt.link()->titleKey, "前往安装");
    EXPECT_EQ(prompt.link()->url.path(), "/download");
    EXPECT_TRUE(shows("promptLink"));

    show(MenuStates::notRunning());
    EXPECT_EQ(prompt.title(), "请先启动 Ollama");
    EXPECT_FALSE(prompt.link().has_value());
    EXPECT_FALSE(shows("promptLink"));

    show(MenuStates::waitingForKeys());
    EXPECT_EQ(prompt.title(), "等待系统密钥环…");
    EXPECT_FALSE(prompt.link().has_value());

    MenuState nameless = MenuStates::ready();
    nameless.computerName.clear();
    show(nameless);
    // An empty computer name falls back to "Mac".
    EXPECT_EQ(part<ElidedLabel>("computerName").text(), "Mac");
}

TEST_F(MenuContentTest, TheInstallLinkOpensTheDownloadPageInTheBrowser) {
    Browser browser;
    // https addresses go to the fake browser, so clicking records the address and opens nothing.
    QDesktopServices::setUrlHandler("https", &browser, "open");
    show(MenuStates::notInstalled());
    auto& link = part<QLabel>("promptLink");
    EXPECT_TRUE(link.text().contains("前往安装"));

    QTest::mouseClick(&link, Qt::LeftButton, {}, link.rect().center());

    // Unregistered before the asserts: a failing ASSERT returns early, which would leave the
    // handler pointing at a destroyed browser.
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.front(), QUrl("https://ollama.com/download"));
}

TEST_F(MenuContentTest, TheErrorLineStandsAboveTheReadyBlockAndWrapsInsteadOfBeingCut) {
    const QString longError = "代理启动失败: " + QString("the port is already taken by another "
                                                         "program; choose another one ")
                                                     .repeated(3);
    show(MenuStates::withError(MenuStates::ready(), longError));

    auto& error = part<QLabel>("errorLine");
    EXPECT_EQ(error.text(), longError);
    EXPECT_LT(error.y(), part("readyText").y());
    // Being more than three lines tall shows the text wrapped; a single cut line would be one line
    // high.
    EXPECT_GT(error.height(), 3 * error.fontMetrics().height());
    // The label is at least as tall as it needs to be at its width, so no wrapped line is clipped.
    EXPECT_GE(error.height(), error.heightForWidth(error.width()));
    // The whole menu grew to hold it: nothing below it is pushed out.
    EXPECT_GE(content.height(), content.sizeHint().height());
    const QRect button = part("startSharingButton").geometry();
    EXPECT_TRUE(part("content").rect().contains(button)) << button.y();
}

// clients and transport feed MenuStates::serving; text and active are what the connectedStatus
// line must show.
struct PhonesCase {
    qint64 clients;
    std::optional<QString> transport;
    const char* text;
    bool active;
};

TEST_F(MenuContentTest, TheConnectedPhonesLineCountsPhonesAndNamesTheirPath) {
    // Zero and negative counts both read as waiting and inactive. A missing transport drops the "
    // · path" tail, as in the last case.
    const std::vector<PhonesCase> cases = {
        {0, std::nullopt, "等待手机扫码连接", false},
        {-3, QStringLiteral("局域网直连"), "等待手机扫码连接", false},
        {1, QStringLiteral("局域网直连"), "已连接 1 台手机 · 局域网直连", true},
        {2, QStringLiteral("安全远程连接"), "已连接 2 台手机 · 安全远程连接", true},
        {2, std::nullopt, "已连接 2 台手机", true},
    };
    for (const auto& test : cases) {
        show(MenuStates::serving(MenuStates::sampleCode, test.clients,
                                 test.transport.value_or(QString())));
        const auto& line = part<ConnectedStatusLine>("connectedStatus");
        EXPECT_EQ(line.text(), test.text) << test.clients;
        EXPECT_EQ(line.isActive(), test.active) << test.clients;
    }
}

TEST_F(MenuContentTest, ThePhonesLineSpeaksTheLanguageInForce) {
    languages.choose("en");
    // lineText is static, so it is checked straight after switching to English, without showing a
    // state.
    EXPECT_EQ(ConnectedStatusLine::lineText(1, "LAN"), "1 phone connected · LAN");
    EXPECT_EQ(ConnectedStatusLine::lineText(2, {}), "2 phones connected");
    // The waiting text is compared with L of its key, so this test does not fix the English
    // wording.
    EXPECT_EQ(ConnectedStatusLine::lineText(0, {}), L("等待手机扫码连接"));
}

struct CodeCase {
    QString code;
    QString shown;
};

TEST_F(MenuContentTest, TheCodeRowCutsACodeAfter22CharactersButCopiesItWhole) {
    const QString thumbs = QString::fromUtf8("👍🏽");
    // 22 characters fit; from 23 on, the row keeps 22 and appends U+2026. Characters are counted
    // as a reader sees them: thumbs.repeated(22) is 88 UTF-16 units, yet it shows whole.
    const std::vector<CodeCase> cases = {
        {"ABCDEFGHIJKLMNOPQRSTUV", "ABCDEFGHIJKLMNOPQRSTUV"},
        {"ABCDEFGHIJKLMNOPQRSTUVW", QString::fromUtf8("ABCDEFGHIJKLMNOPQRSTUV…")},
        {"short", "short"},
        // A character as a reader sees it may take several code points.
        {thumbs.repeated(22), thumbs.repeated(22)},
        {thumbs.repeated(23), thumbs.repeated(22) + QChar(0x2026)},
    };
    for (const auto& test : cases) {
        show(MenuStates::serving(test.code, 0));
        auto& row = part<CodeRow>("codeRow");
        EXPECT_EQ(row.displayedCode(), test.shown) << test.code.toStdString();

        // A new spy per case means the count of 1 is this press alone. The signal must carry the
        // whole code, not the cut one shown.
        QSignalSpy pressed(&content, &MenuContent::copyCodePressed);
        QTest::mouseClick(&part<CopyButton>("copyButton"), Qt::LeftButton);
        ASSERT_EQ(pressed.size(), 1);
        EXPECT_EQ(pressed.front().front().toString(), test.code);
    }
}

TEST_F(MenuContentTest, TheCopyButtonSaysCopiedWhileTheStateSaysSo) {
    MenuState state = MenuStates::serving(MenuStates::sampleCode, 0);
    show(state);
    auto& button = part<CopyButton>("copyButton");
    EXPECT_FALSE(button.isCopied());
    state.codeCopied = true;
    show(state);
    EXPECT_TRUE(button.isCopied());
    EXPECT_EQ(button.title(), "已复制");
    // Wide enough for either title in every language.
    for (const char* code : {"en", "fr", "hi", "ar", "es"}) {
        languages.choose(code);
        // Delivers the events the language switch posted, so the button has its new texts before
        // it is measured.
        QCoreApplication::sendPostedEvents();
        const QFontMetrics metrics(button.font());
        // The width must hold the copied title in each of these languages and never drop below
        // CopyButton::minimumWidth.
        EXPECT_GE(button.sizeHint().width(), metrics.horizontalAdvance(L("已复制"))) << code;
        EXPECT_GE(button.sizeHint().width(), CopyButton::minimumWidth);
    }
}

struct MenuCase {
    const char* name;
    MenuState state;
    std::vector<QString> entries;
};

TEST_F(MenuContentTest, TheGearMenuOffersStopAndCopyCodeOnlyWhenTheyApply) {
    const QString version = "Zembly v" + AppVersion::current();
    const QString languageMenu = "语言: 简体中文";
    // Stop sharing appears only while serving or exposed. Copy code appears whenever the state
    // holds a code, including a leftover one while not running. The version line is in every menu.
    const std::vector<MenuCase> cases = {
        {"ready",
         MenuStates::ready(),
         {languageMenu, "—", "复制 API Key", "重置 API Key", "—", version, "退出 Zembly"}},
        {"serving with a code",
         MenuStates::serving(MenuStates::sampleCode, 1),
         {languageMenu, "—", "关闭分享", "复制连接码", "复制 API Key", "重置 API Key", "—", version,
          "退出 Zembly"}},
        {"serving without a code",
         MenuStates::serving(std::nullopt, 0),
         {languageMenu, "—", "关闭分享", "复制 API Key", "重置 API Key", "—", version,
          "退出 Zembly"}},
        {"exposed",
         MenuStates::exposed(MenuStates::sampleCode),
         {languageMenu, "—", "关闭分享", "复制连接码", "复制 API Key", "重置 API Key", "—", version,
          "退出 Zembly"}},
        {"not running, a proxy and its code left over",
         [] {
             MenuState state = MenuStates::notRunning();
             state.connectionCode = MenuStates::sampleCode;
             return state;
         }(),
         {languageMenu, "—", "复制连接码", "复制 API Key", "重置 API Key", "—", version,
          "退出 Zembly"}},
        {"not installed",
         MenuStates::notInstalled(),
         {languageMenu, "—", "复制 API Key", "重置 API Key", "—", version, "退出 Zembly"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        show(test.state);
        EXPECT_EQ(menuEntries(), test.entries);
        // The version line is there to be read, not pressed, so it must be disabled in every
        // state.
        EXPECT_FALSE(menuEntry(version).isEnabled());
        EXPECT_TRUE(menuEntry("复制 API Key").isEnabled());
    }

    // Without the keys there is no key to copy; the reset stays, as it may mend a broken one.
    show(MenuStates::waitingForKeys());
    EXPECT_EQ(menuEntries(), (std::vector<QString>{languageMenu, "—", "复制 API Key",
                                                   "重置 API Key", "—", version, "退出 Zembly"}));
    // The entry stays in the list but is disabled, keeping the menu's shape the same.
    EXPECT_FALSE(menuEntry("复制 API Key").isEnabled());
    EXPECT_TRUE(menuEntry("重置 API Key").isEnabled());
}

struct EntryCase {
    const char* entry;
    const char* request;
    QVariant argument;
};

TEST_F(MenuContentTest, EachPressBecomesItsRequest) {
    show(MenuStates::serving(MenuStates::sampleCode, 1));
    // The string form of SIGNAL lets one table hold signals of different signatures. argument is
    // checked only when it is valid, which here means the copy code entry alone.
    const std::vector<EntryCase> cases = {
        {"关闭分享", SIGNAL(stopSharingRequested()), {}},
        {"复制连接码", SIGNAL(copyCodeChosen(QString)), QString(MenuStates::sampleCode)},
        {"复制 API Key", SIGNAL(copyAPIKeyRequested()), {}},
        {"重置 API Key", SIGNAL(resetAPIKeyRequested()), {}},
        {"退出 Zembly", SIGNAL(quitRequested()), {}},
    };
    for (const auto& test : cases) {
        QSignalSpy requested(&content, test.request);
        menuEntry(test.entry).trigger();
        ASSERT_EQ(requested.size(), 1) << test.entry;
        if (test.argument.isValid()) {
            EXPECT_EQ(requested.front().front(), test.argument);
        }
    }

    // Start sharing is a button, not a menu entry, so it is pressed separately in the ready state.
    show(MenuStates::ready());
    QSignalSpy start(&content, &MenuContent::startSharingRequested);
    QTest::mouseClick(&part<QAbstractButton>("startSharingButton"), Qt::LeftButton);
    EXPECT_EQ(start.size(), 1);
}

TEST_F(MenuContentTest, TheLanguageSubmenuChecksTheChosenRowAndNamesTheLanguageInForce) {
    show(MenuStates::ready());
    auto& menu = part<SettingsMenu>("settingsMenu");
    // A row counts as checked when it carries an icon, the mark. Its data holds the language code,
    // which is empty for the first row.
    const auto checkedRows = [&] {
        std::vector<QString> rows;
        for (QAction* row : menu.languageMenu().actions())
            if (!row->icon().isNull())
                rows.push_back(row->data().toString());
        return rows;
    };
    ASSERT_EQ(menu.languageMenu().actions().size(), 10);
    EXPECT_EQ(menu.languageMenu().actions().front()->text(), "跟随系统");
    EXPECT_EQ(checkedRows(), std::vector<QString>{""});

    QSignalSpy chosen(&content, &MenuContent::languageChosen);
    // Triggering only emits languageChosen with the row's code. The mark moves once a state names
    // that language, as checked below.
    menu.languageMenu().actions().at(1)->trigger();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.front().front().toString(), "en");
    // Nothing chose it yet: the mark stays where the choice is.
    EXPECT_EQ(checkedRows(), std::vector<QString>{""});

    // choose() changes the translation in force, which the row texts follow. The state's language
    // and effectiveCode decide which row is marked and the submenu's title.
    languages.choose("en");
    MenuState english = MenuStates::ready();
    english.language = "en";
    english.effectiveCode = "en";
    english.languageNative = "English";
    show(english);
    EXPECT_EQ(checkedRows(), std::vector<QString>{"en"});
    EXPECT_EQ(menu.languageMenu().title(), "Language: English");
    EXPECT_EQ(menu.languageMenu().actions().front()->text(), "System Language");
}

TEST_F(MenuContentTest, ArabicIsLaidOutRightToLeftAndEveryOtherLanguageLeftToRight) {
    for (const LanguageOption& option : ApplicationLanguages::options()) {
        const QString code = QString::fromUtf8(option.code);
        // The option with an empty code is skipped; every other code is shown as effectiveCode in
        // turn.
        if (code.isEmpty())
            continue;
        MenuState state = MenuStates::serving(MenuStates::sampleCode, 1, "P2P");
        state.effectiveCode = code;
        show(state);
        const bool rightToLeft = code == "ar";
        EXPECT_EQ(content.layoutDirection(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight)
            << code.toStdString();
        EXPECT_EQ(part<SettingsMenu>("settingsMenu").layoutDirection(), content.layoutDirection());
        // The title leads: on the right, past the badge, in Arabic.
        const QWidget& title = part("title");
        const QWidget& badge = part("liveBadge");
        // Positions are compared in content's coordinates. The title must lie right of the badge
        // exactly when the language is Arabic.
        EXPECT_EQ(title.mapTo(&content, QPoint()).x() > badge.mapTo(&content, QPoint()).x(),
                  rightToLeft)
            << code.toStdString();
    }
}

// Records the direction in which each menu item is painted: the direction its text is laid
// out in.
class PaintedDirections : public QProxyStyle {
public:
    // mutable because drawControl is const; one entry is added per menu item painted.
    mutable std::vector<Qt::LayoutDirection> directions;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        // The painter's layout direction is the direction that item's text is laid out in.
        if (element == CE_MenuItem)
            directions.push_back(painter->layoutDirection());
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

TEST_F(MenuContentTest, MenusArePaintedInTheDirectionOfTheLanguage) {
    auto& menu = part<SettingsMenu>("settingsMenu");
    auto* style = new PaintedDirections;
    // Parented to the menu so the menu deletes it; setStyle does not take ownership of the style.
    style->setParent(&menu);
    menu.setStyle(style);
    // Arabic comes again after English, so a direction that fails to switch back is caught too.
    for (const char* code : {"ar", "en", "ar", "zh-Hans"}) {
        SCOPED_TRACE(code);
        languages.choose(code);
        MenuState state = MenuStates::serving(MenuStates::sampleCode, 1, "P2P");
        state.effectiveCode = code;
        show(state);
        const auto direction = QString(code) == "ar" ? Qt::RightToLeft : Qt::LeftToRight;
        EXPECT_EQ(QGuiApplication::layoutDirection(), direction);

        // Cleared before each popup, so only this language's paints are judged.
        style->directions.clear();
        menu.popup(content.mapToGlobal(QPoint(20, 20)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        // grab() makes the menu paint at once, so the items are recorded before the menu hides.
        menu.grab();
        menu.hide();
        // Without this check, an empty list would pass the loop below without testing anything.
        ASSERT_FALSE(style->directions.empty());
        for (const auto painted : style->directions)
            EXPECT_EQ(painted, direction);
    }
}

// The faces that draw `text` in `font`.
QStringList facesDrawing(const QString& text, const QFont& font) {
    // Laying the text out as a single line lets glyphRuns split it by the face that draws each
    // glyph, fallback faces included.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList faces;
    for (const QGlyphRun& run : layout.glyphRuns())
        faces.append(run.rawFont().familyName());
    return faces;
}

// A monospace face gives each Arabic letter a cell of its own, so its letters stand apart
// instead of joining: Arabic is drawn by a proportional face that has it.
TEST_F(MenuContentTest, ArabicInTheMonospacePlacesIsDrawnByAProportionalArabicFace) {
    // Registers the application's fonts, so the labels' fonts can resolve to the faces the
    // application uses.
    AppFonts::registerAll();
    languages.choose("ar");
    MenuState state = MenuStates::serving(MenuStates::sampleCode, 2, L("安全远程连接"));
    state.effectiveCode = "ar";
    show(state);
    // The badge's text is its first QLabel child; that child may be null, which the loop asserts
    // against.
    const std::vector<const QLabel*> places = {
        &part<QLabel>("bridgeState"), &part<QLabel>("codeCaption"), &part<QLabel>("connectedText"),
        part("liveBadge").findChild<QLabel*>()};
    for (const QLabel* label : places) {
        ASSERT_NE(label, nullptr);
        SCOPED_TRACE(label->objectName().toStdString());
        const QStringList faces = facesDrawing(QString::fromUtf8("هاتف"), label->font());
        ASSERT_FALSE(faces.isEmpty());
        for (const QString& face : faces) {
            // Each face that draws the Arabic word must be proportional and list Arabic among its
            // writing systems.
            EXPECT_FALSE(QFontDatabase::isFixedPitch(face)) << face.toStdString();
            EXPECT_TRUE(QFontDatabase::writingSystems(face).contains(QFontDatabase::Arabic))
                << face.toStdString();
        }
        // Latin stays in the design's face.
        if (QFontDatabase::hasFamily("Geist Mono")) {
            EXPECT_EQ(facesDrawing("Zembly", label->font()), QStringList{"Geist Mono"});
        }
    }
}

struct VersionCase {
    QString version;
    QString build;
    QString text;
};

TEST(AppVersionTests, VersionAndBuildFallBackSeparately) {
    // An empty version falls back to 1.0 and an empty build to 1, each on its own. For example,
    // ("2.0.1", "") gives "2.0.1 (1)".
    const std::vector<VersionCase> cases = {
        {"1.2", "34", "1.2 (34)"},
        {"", "", "1.0 (1)"},
        {"2.0.1", "", "2.0.1 (1)"},
        {"", "7", "1.0 (7)"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(AppVersion::text(test.version, test.build), test.text);
    }
    // current() must give the same text as the ZEMBLY_TEST_VERSION and ZEMBLY_TEST_BUILD values
    // defined for the test build.
    EXPECT_EQ(AppVersion::current(), AppVersion::text(ZEMBLY_TEST_VERSION, ZEMBLY_TEST_BUILD));
}

} // namespace

#include "MenuContentTests.moc"
