// The window and the tray panel on a real controller, under the test services' X server and
// tray host.

#include "CloseRequest.hpp"
#include "ControllerEnvironment.hpp"
#include "Eventually.hpp"
#include "MacHostApp/Controller/HostController.hpp"
#include "MacHostApp/Language/ApplicationLanguages.hpp"
#include "MacHostApp/Language/LanguageOverride.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "MacHostApp/Scenes/GraphicalSession.hpp"
#include "MacHostApp/Scenes/MainWindow.hpp"
#include "MacHostApp/Scenes/PanelPlacement.hpp"
#include "MacHostApp/Scenes/TrayHostNotice.hpp"
#include "MacHostApp/Scenes/TrayHostWatch.hpp"
#include "MacHostApp/Scenes/TrayIcon.hpp"
#include "MacHostApp/Scenes/TrayPanel.hpp"
#include "MacHostApp/View/MenuContent.hpp"
#include "MacHostApp/View/MenuContentView.hpp"
#include "MacHostApp/View/SettingsMenu.hpp"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

using namespace MacHostApp;
using MacHostAppTests::eventually;
using Kind = MacHostCore::HostStatus::Kind;

namespace {

// Saves a snapshot of the widget as <name>.png in the screenshot folder, creating that folder
// first.
void savePicture(QWidget& window, const char* name) {
    std::filesystem::create_directories(ZEMBLY_SCREENSHOT_DIR);
    window.grab().save(QString::fromUtf8(ZEMBLY_SCREENSHOT_DIR) + "/" + name + ".png");
}

struct PlacementCase {
    const char* name;
    QRect icon;
    QPoint expected;
};

// The expected points follow from the icon's centre and the bar it sits on. For the middle of the
// top bar, the centre x is 600 + 11 = 611, minus half the panel's 340 gives 441, and y is the
// icon's bottom + 1 = 24. In the right corner, 1267 − 170 = 1097 is clamped to 1280 − 340 = 940.
TEST(PanelPlacementTests, ThePanelOpensOffTheBarNextToTheIconAndStaysOnTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    const QSize panel(340, 500);
    const std::vector<PlacementCase> cases = {
        {"top bar, middle", {600, 0, 24, 24}, {441, 24}},
        {"top bar, right corner", {1256, 0, 24, 24}, {940, 24}},
        {"top bar, left corner", {0, 0, 24, 24}, {0, 24}},
        {"bottom bar", {600, 776, 24, 24}, {441, 276}},
        {"left bar", {0, 400, 32, 32}, {32, 165}},
        {"right bar, near the bottom", {1248, 760, 32, 32}, {908, 300}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(PanelPlacement::position(test.icon, panel, screen), test.expected) << test.name;
    }
    // A second screen to the right of the first.
    EXPECT_EQ(PanelPlacement::position({2500, 0, 24, 24}, panel, {1280, 0, 1280, 800}),
              QPoint(2220, 24));
}

// problemStart is the expected beginning of the problem text, or nothing when the session should
// be usable.
struct SessionCase {
    const char* display;
    const char* wayland;
    std::optional<const char*> problemStart;
};

// Null and empty variables both count as no graphical session. A Wayland name alone gives no
// problem, and an X display that cannot be opened is named in the message.
TEST(GraphicalSessionTests, WithoutADisplayThatOpensThereIsAClearProblem) {
    const std::vector<SessionCase> cases = {
        {nullptr, nullptr, "no graphical session"},
        {"", "", "no graphical session"},
        {":4711", nullptr, "cannot open the X display \":4711\""},
        {nullptr, "wayland-0", std::nullopt},
    };
    for (const auto& test : cases) {
        const auto problem = GraphicalSession::problem(test.display, test.wayland);
        ASSERT_EQ(problem.has_value(), test.problemStart.has_value());
        if (problem) {
            EXPECT_TRUE(problem->starts_with(*test.problemStart)) << *problem;
        }
    }
    // The display the test itself runs under must open, so it gives no problem.
    if (const char* display = std::getenv("DISPLAY")) {
        EXPECT_EQ(GraphicalSession::problem(display, nullptr), std::nullopt);
    }
}

// Adds a language override that every scene under test receives.
class SceneTest : public testing::Test, protected MacHostAppTests::ControllerEnvironment {
protected:
    LanguageOverride languages{{"zh-CN"}};
};

// The window's size for its content as it is now: the content's, or the minimum where that is
// larger.
QSize fittingSize(MainWindow& window) {
    return window.sizeHint().expandedTo(MainWindow::minimumContentSize);
}

// The window's title, its minimum and its height must follow the content as sharing starts and
// stops.
TEST_F(SceneTest, TheWindowFollowsItsContentBothWaysAndIsNeverSmallerThanTheMinimum) {
    HostController controller(keychain, defaults, configuration());
    MainWindow window(controller, languages, defaults);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), "Zembly");

    // A resize below the minimum is undone, so the window stays at least 340 by 480.
    window.resize(100, 100);
    QCoreApplication::sendPostedEvents();
    EXPECT_GE(window.width(), 340);
    EXPECT_GE(window.height(), 480);

    // The live card is taller than the minimum: the window grows to hold it.
    ASSERT_TRUE(eventually([&] {
        return window.view().content().state().status == Kind::serving &&
               !window.view().content().state().connectionCode.isEmpty();
    }));
    ASSERT_TRUE(eventually([&] { return window.size() == fittingSize(window); }));
    const int sharingHeight = window.height();
    EXPECT_GT(sharingHeight, 480);
    const QRect view = window.view().geometry();
    EXPECT_TRUE(window.rect().contains(view));
    EXPECT_EQ(window.view().content().size(), window.view().content().sizeHint());
    // The content is centred sideways to within one pixel, which allows for odd differences in
    // width.
    EXPECT_LE(std::abs(view.center().x() - window.rect().center().x()), 1);
    savePicture(window, "main-window-sharing");

    // Sharing stops: the window shrinks with its content, leaving no empty band.
    controller.toggleSharing();
    ASSERT_TRUE(eventually([&] { return window.view().content().state().status == Kind::ready; }));
    ASSERT_TRUE(eventually([&] { return window.size() == fittingSize(window); }));
    EXPECT_LT(window.height(), sharingHeight);
    // Once stopped, the height is the view's wanted height or the 480 minimum, whichever is
    // larger.
    EXPECT_EQ(window.height(), std::max(480, window.view().sizeHint().height()));
    savePicture(window, "main-window-stopped");
}

// The panel must open just below the tray icon, show the same content state as the window, and
// close on a second toggle.
TEST_F(SceneTest, TheTrayIconOpensThePanelAtTheIconAndTheSameStateShowsInBoth) {
    ASSERT_TRUE(eventually([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
        << "no tray host (scripts/services.sh starts trayer)";
    HostController controller(keychain, defaults, configuration());
    MainWindow window(controller, languages, defaults);
    TrayIcon tray(controller, languages, defaults);
    tray.show();
    // The tray host docks the icon first and then moves it to the right end of its bar.
    ASSERT_TRUE(eventually([&] { return tray.icon().geometry().left() > 640; }));

    tray.togglePanel();
    TrayPanel& panel = tray.panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_EQ(panel.size(), panel.view().size());
    const QRect icon = tray.icon().geometry();
    const QRect opened = panel.frameGeometry();
    // Under the icon on the tray host's top bar, overlapping it sideways.
    EXPECT_EQ(opened.top(), icon.bottom() + 1);
    EXPECT_TRUE(opened.left() <= icon.right() && opened.right() >= icon.left());

    ASSERT_TRUE(eventually([&] {
        // Both views must reach the same state, with a connection code, from the same controller.
        return !panel.view().content().state().connectionCode.isEmpty() &&
               panel.view().content().state() == window.view().content().state();
    }));

    ASSERT_TRUE(eventually([&] { return panel.size() == panel.view().content().sizeHint(); }));
    savePicture(panel, "tray-panel");

    // On a display shared with other tests another window may have taken the focus and closed
    // the panel already; shown again without the focus, the second click must close it.
    panel.show();
    tray.togglePanel();
    EXPECT_FALSE(panel.isVisible());
}

// Activating the main window takes the focus from the panel, and the panel then hides.
TEST_F(SceneTest, ThePanelClosesWhenAnotherWindowTakesTheFocus) {
    HostController controller(keychain, defaults, configuration(unusedPort()));
    MainWindow window(controller, languages, defaults);
    TrayPanel panel(controller, languages, defaults);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    panel.openAt(QRect(600, 0, 24, 24));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    window.activateWindow();
    ASSERT_TRUE(eventually([&] { return !panel.isVisible(); }));
}

TEST_F(SceneTest, ThePanelStaysWhileItsOwnSettingsMenuIsOpen) {
    HostController controller(keychain, defaults, configuration(unusedPort()));
    TrayPanel panel(controller, languages, defaults);
    // Shown without the focus, so that only the deactivations sent here reach it.
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // The panel's settings menu is found as its child, so the test pops up the panel's own menu.
    auto& menu = *panel.findChild<SettingsMenu*>();
    menu.popup(panel.mapToGlobal(QPoint(300, 300)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));

    QEvent deactivate(QEvent::WindowDeactivate);
    // A deactivation while the menu is open leaves the panel shown. The same event after the menu
    // has closed hides it.
    QCoreApplication::sendEvent(&panel, &deactivate);
    EXPECT_TRUE(panel.isVisible());

    menu.hide();
    QCoreApplication::sendEvent(&panel, &deactivate);
    EXPECT_FALSE(panel.isVisible());
}

// Closes `window` as a window manager does when its close button is clicked.
bool clickCloseButton(QWidget& window) {
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    return MacHostAppTests::requestClose(connection.get(),
                                         static_cast<xcb_window_t>(window.winId()));
}

// trayHost is what the window is told. hidden and minimized are the states the close button must
// leave it in.
struct CloseCase {
    bool trayHost;
    bool hidden;
    bool minimized;
};

TEST_F(SceneTest, ClosingTheWindowKeepsTheProgramAndASecondLaunchBringsTheWindowBack) {
    // The close request is an X client message, so other platforms skip the test.
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs the X server";
    HostController controller(keychain, defaults, configuration(unusedPort()));
    // With a tray host the window goes; without one it stays within reach, minimised.
    const std::vector<CloseCase> cases = {{true, true, false}, {false, false, true}};
    for (const auto& test : cases) {
        MainWindow window(controller, languages, defaults);
        window.setTrayHostAvailable(test.trayHost);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The notice about the missing tray host is shown only when there is no tray host.
        EXPECT_EQ(window.trayHostNotice().isVisible(), !test.trayHost);

        ASSERT_TRUE(clickCloseButton(window));
        ASSERT_TRUE(eventually([&] {
            return window.isHidden() == test.hidden && window.isMinimized() == test.minimized;
        })) << "tray host: "
            << test.trayHost;

        // From either state, bringToFront must leave the window visible and not minimised.
        window.bringToFront();
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.isMinimized());
    }
}

// Quitting must hide the window, not minimise it, whether or not a tray host exists.
TEST_F(SceneTest, QuittingTheApplicationClosesTheWindowWithOrWithoutATrayHost) {
    HostController controller(keychain, defaults, configuration(unusedPort()));
    for (const bool trayHost : {true, false}) {
        MainWindow window(controller, languages, defaults);
        window.setTrayHostAvailable(trayHost);
        window.show();
        // "Quit Zembly" asks the application to quit, which closes every window first; a window
        // that refused would keep the loop running, and only the exit after the wait ends it.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        // A fallback exit with status 1 after the wait makes exec return 1 instead of hanging.
        QTimer::singleShot(MacHostAppTests::patience, qApp, [] { QCoreApplication::exit(1); });
        EXPECT_EQ(QApplication::exec(), 0) << "tray host: " << trayHost;
        EXPECT_TRUE(window.isHidden());
        EXPECT_FALSE(window.isMinimized());
    }
}

// A tray host that leaves while the window is closed to it must bring the window back minimised,
// with the notice.
TEST_F(SceneTest, ATrayHostThatGoesAwayLeavesTheWindowClosedToItMinimisedWithALineThatSaysWhy) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs the X server";
    HostController controller(keychain, defaults, configuration(unusedPort()));
    MainWindow window(controller, languages, defaults);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(clickCloseButton(window));
    ASSERT_TRUE(eventually([&] { return window.isHidden(); }));

    // The window hidden to the tray comes back minimised, and the notice appears at once.
    window.setTrayHostAvailable(false);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
    EXPECT_TRUE(window.trayHostNotice().isVisible());
    // With the tray host back, the notice disappears again.
    window.setTrayHostAvailable(true);
    EXPECT_FALSE(window.trayHostNotice().isVisible());
}

// The lambda stands in for the check of whether a tray host exists, with an interval of 10 ms.
// Each of the three flips must give exactly one availableChanged emission.
TEST(TrayHostWatchTests, SaysWhenTheTrayHostComesAndGoes) {
    bool available = true;
    TrayHostWatch watch([&] { return available; }, std::chrono::milliseconds(10));
    QSignalSpy changed(&watch, &TrayHostWatch::availableChanged);
    EXPECT_TRUE(watch.available());
    for (const bool next : {false, true, false}) {
        available = next;
        ASSERT_TRUE(eventually([&] { return watch.available() == next; }));
    }
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(SceneTest, TheNoTrayHostLineSpeaksEveryLanguageInItsDirectionAndIsShownWhole) {
    HostController controller(keychain, defaults, configuration(unusedPort()));
    MainWindow window(controller, languages, defaults);
    window.setTrayHostAvailable(false);
    window.show();
    const char* source =
        "此桌面没有系统托盘: 关闭窗口会将其最小化, Zembly 继续运行; 再次打开 Zembly 即可找回窗口";
    for (const auto& option : ApplicationLanguages::options()) {
        const QString code = QString::fromLatin1(option.code);
        if (code.isEmpty())
            continue;
        // Switches the language the window shows, one language from the options at a time.
        languages.choose(code);
        // A new text's size reaches the window through layout requests that post further ones.
        for (int round = 0; round < 10; ++round)
            QCoreApplication::sendPostedEvents();
        const TrayHostNotice& notice = window.trayHostNotice();
        // L gives the source's translation in the chosen language. Only zh-Hans shows the source
        // text itself.
        EXPECT_EQ(notice.text(), L(source)) << option.code;
        EXPECT_EQ(notice.text() == QString::fromUtf8(source), code == "zh-Hans") << option.code;
        // Arabic is laid out right to left, and every other language left to right.
        EXPECT_EQ(notice.layoutDirection(), code == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
        ASSERT_TRUE(eventually([&] { return window.size() == fittingSize(window); }));
        // The notice is at least as tall as its wrapped text needs at its width, so no line of it
        // is cut off.
        EXPECT_GE(notice.height(), notice.heightForWidth(notice.width())) << option.code;
        // The whole notice lies inside the window once the window has fitted itself to its
        // content.
        EXPECT_TRUE(window.rect().contains(notice.geometry())) << option.code;
        savePicture(window, ("no-tray-host-" + code.toStdString()).c_str());
    }
}

} // namespace
