// The menu bound to a real controller: a fake model server, the desktop's Secret Service, a
// relay of the test's own and the system clipboard.

#include "ControllerEnvironment.hpp"
#include "Eventually.hpp"
#include "MacHostApp/Controller/HostController.hpp"
#include "MacHostApp/Language/LanguageOverride.hpp"
#include "MacHostApp/View/CodeRow.hpp"
#include "MacHostApp/View/CopyButton.hpp"
#include "MacHostApp/View/MenuContent.hpp"
#include "MacHostApp/View/MenuContentView.hpp"
#include "MacHostApp/View/SettingsMenu.hpp"
#include "QRCodeReader.hpp"
#include "Screenshots.hpp"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace MacHostApp;
using MacHostAppTests::eventually;
using Kind = MacHostCore::HostStatus::Kind;

namespace {

// Fixture for the view tests: each test builds its own HostController from the environment's
// keychain, defaults and configuration. The constructor removes any stored language choice, so
// every test starts from the override below rather than from a choice an earlier test stored.
class MenuContentViewTest : public testing::Test, protected MacHostAppTests::ControllerEnvironment {
protected:
    MenuContentViewTest() { defaults.remove(LanguageManager::storageKey); }

    // Looks an entry up by its exact, already translated text in the first SettingsMenu under the
    // content. It throws instead of returning null, so a renamed or untranslated entry fails the
    // test and names the text that was sought.
    static QAction& menuEntry(MenuContentView& view, const QString& text) {
        for (QAction* action : view.content().findChild<SettingsMenu*>()->actions())
            if (action->text() == text)
                return *action;
        throw std::logic_error("no menu entry " + text.toStdString());
    }
    // A visible QR tile is the sign that a connection code is on show. isVisibleTo is measured
    // against the view, so it also works for a view that was never shown, such as the panel in the
    // copy test.
    static bool showsCode(MenuContentView& view) {
        return view.findChild<QWidget*>("qrTile")->isVisibleTo(&view);
    }

    // Pins the interface language to zh-CN for each test, which is why menuEntry is given Chinese
    // texts.
    LanguageOverride languages{{"zh-CN"}};
};

TEST_F(MenuContentViewTest, TheLiveCardAppearsWithTheControllersCodeAndItsQRReadsBack) {
    HostController controller(keychain, defaults, configuration());
    MenuContentView view(controller, languages, defaults);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // Waits for the controller to reach the fake model server and start serving; the tile only
    // appears once that state reaches the view.
    ASSERT_TRUE(eventually([&] { return showsCode(view); }));
    EXPECT_EQ(view.content().state().status, Kind::serving);
    EXPECT_EQ(view.findChild<CodeRow*>()->code(), controller.connectionCode());
    EXPECT_TRUE(view.findChild<QWidget*>("liveBadge")->isVisibleTo(&view));

    // The card that showed the spinner keeps no room for it once the QR tile shows.
    auto* card = view.findChild<QWidget*>("liveCard");
    // Polled because the height settles over several event rounds. On failure the message prints
    // both heights.
    ASSERT_TRUE(eventually([&] { return card->height() == card->heightForWidth(card->width()); }))
        << card->height() << " for " << card->heightForWidth(card->width());
    EXPECT_EQ(view.content().height(), view.content().sizeHint().height());
    const QImage picture = view.grab().toImage();
    MacHostAppTests::Screenshots::save(picture, "live-controller");
    // Reading the QR back from the grabbed pixels checks that the drawn code encodes exactly the
    // controller's connection code, not just that a tile is visible.
    EXPECT_EQ(MacHostAppTests::Screenshots::readQRCode(picture),
              controller.connectionCode().toStdString());
}

// Two views share one controller; only window is shown, while panel stays hidden and still
// receives the state.
TEST_F(MenuContentViewTest, CopiesGoToTheClipboardAndOnlyThePressedViewSaysCopied) {
    HostController controller(keychain, defaults, configuration());
    MenuContentView window(controller, languages, defaults);
    MenuContentView panel(controller, languages, defaults);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(eventually([&] { return showsCode(window) && showsCode(panel); }));
    QClipboard& clipboard = *QGuiApplication::clipboard();

    QTest::mouseClick(window.findChild<CopyButton*>(), Qt::LeftButton);
    EXPECT_EQ(clipboard.text(), controller.connectionCode());
    // The copied text must be longer than 23 characters, so a short or empty code fails even if
    // the clipboard matches.
    EXPECT_GT(controller.connectionCode().size(), 23);
    EXPECT_TRUE(window.codeCopied());
    EXPECT_TRUE(window.findChild<CopyButton*>()->isCopied());
    // The copied feedback belongs to the pressed view alone; panel shares the controller but never
    // reports it.
    EXPECT_FALSE(panel.codeCopied());
    EXPECT_FALSE(panel.findChild<CopyButton*>()->isCopied());
    // The feedback ends by itself.
    ASSERT_TRUE(eventually([&] { return !window.codeCopied(); }));
    EXPECT_FALSE(window.findChild<CopyButton*>()->isCopied());

    // Cleared first, so the next equality can only come from the menu entry and not from the
    // earlier button click.
    clipboard.clear();
    menuEntry(panel, "复制连接码").trigger();
    EXPECT_EQ(clipboard.text(), controller.connectionCode());
    // Copying through the menu gives no copied feedback, unlike the button.
    EXPECT_FALSE(panel.codeCopied());
    menuEntry(panel, "复制 API Key").trigger();
    EXPECT_EQ(clipboard.text(), controller.apiKey());
    EXPECT_TRUE(controller.apiKey().startsWith("sk-qz-"));
}

TEST_F(MenuContentViewTest, StopStartAndResetReachTheController) {
    HostController controller(keychain, defaults, configuration());
    MenuContentView view(controller, languages, defaults);
    view.show();
    ASSERT_TRUE(eventually([&] { return showsCode(view); }));

    // Stopping through the menu must bring the status back to ready and show the start button in
    // place of the code.
    menuEntry(view, "关闭分享").trigger();
    ASSERT_TRUE(eventually([&] { return view.content().state().status == Kind::ready; }));
    auto* start = view.findChild<QAbstractButton*>("startSharingButton");
    ASSERT_TRUE(start->isVisibleTo(&view));

    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return showsCode(view); }));

    // The key is taken before the reset, so the wait below passes on any new value.
    const QString key = controller.apiKey();
    menuEntry(view, "重置 API Key").trigger();
    ASSERT_TRUE(eventually([&] { return controller.apiKey() != key; }));
}

TEST_F(MenuContentViewTest, ALanguageChosenInOneViewReachesBothAtOnce) {
    // The configuration points at an unused port where no model server answers; the test waits for
    // ollamaNotInstalled.
    HostController controller(keychain, defaults, configuration(unusedPort()));
    MenuContentView window(controller, languages, defaults);
    MenuContentView panel(controller, languages, defaults);
    ASSERT_TRUE(
        eventually([&] { return window.content().state().status == Kind::ollamaNotInstalled; }));

    // Assumes English is the second language entry; the assertion on its data fails here if the
    // menu is reordered, before the label checks can mislead.
    auto* english = window.findChild<SettingsMenu*>()->languageMenu().actions().at(1);
    ASSERT_EQ(english->data().toString(), "en");
    english->trigger();
    // A single delivery of posted events is enough: the change must reach both views at once, not
    // eventually.
    QCoreApplication::sendPostedEvents();

    for (MenuContentView* view : {&window, &panel}) {
        EXPECT_EQ(view->languageManager().language(), "en");
        EXPECT_EQ(view->content().state().effectiveCode, "en");
        EXPECT_EQ(view->findChild<QLabel*>("promptTitle")->text(), "Ollama not detected");
        EXPECT_EQ(view->findChild<QLabel*>("bridgeState")->text(), "Bridge idle");
        EXPECT_EQ(view->findChild<SettingsMenu*>()->languageMenu().title(), "Language: English");
    }

    // The second choice is made from the other view; it picks the entry at index 7 and then
    // expects a right-to-left layout and an Arabic native name in both views.
    panel.findChild<SettingsMenu*>()->languageMenu().actions().at(7)->trigger();
    QCoreApplication::sendPostedEvents();
    for (MenuContentView* view : {&window, &panel}) {
        EXPECT_EQ(view->content().layoutDirection(), Qt::RightToLeft);
        EXPECT_EQ(view->languageManager().currentNative(), "العربية");
    }
}

TEST_F(MenuContentViewTest, QuitEndsTheApplicationWithoutStoppingSharing) {
    HostController controller(keychain, defaults, configuration());
    MenuContentView view(controller, languages, defaults);
    ASSERT_TRUE(eventually([&] { return showsCode(view); }));

    bool quitByItself = true;
    // A zero-delay timer runs the entry inside the event loop that exec() starts below, where its
    // quit can end that loop.
    QTimer::singleShot(0, &view, [&] { menuEntry(view, "退出 Zembly").trigger(); });
    // Only if the entry did nothing: end the loop from here, and say so.
    QTimer::singleShot(MacHostAppTests::patience, &view, [&] {
        quitByItself = false;
        // exit(1) makes exec return 1, so a quit entry that does nothing fails both expectations
        // below.
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(quitByItself);
    // After the quit the proxy still has a port and the code is still set, so quitting did not
    // stop sharing.
    EXPECT_TRUE(controller.proxyPort().has_value());
    EXPECT_FALSE(controller.connectionCode().isEmpty());
}

} // namespace
