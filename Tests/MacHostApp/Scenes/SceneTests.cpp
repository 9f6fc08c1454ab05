// The window and the tray panel on a real controller, under the test services' X server and
// tray host.

#include "ControllerEnvironment.hpp"
#include "Eventually.hpp"
#include "MacHostApp/Controller/HostController.hpp"
#include "MacHostApp/Language/LanguageOverride.hpp"
#include "MacHostApp/Scenes/GraphicalSession.hpp"
#include "MacHostApp/Scenes/MainWindow.hpp"
#include "MacHostApp/Scenes/PanelPlacement.hpp"
#include "MacHostApp/Scenes/TrayIcon.hpp"
#include "MacHostApp/Scenes/TrayPanel.hpp"
#include "MacHostApp/View/MenuContent.hpp"
#include "MacHostApp/View/MenuContentView.hpp"
#include "MacHostApp/View/SettingsMenu.hpp"

#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

using namespace MacHostApp;
using MacHostAppTests::eventually;
using Kind = MacHostCore::HostStatus::Kind;

namespace {

void savePicture(QWidget& window, const char* name) {
    std::filesystem::create_directories(ZEMBLY_SCREENSHOT_DIR);
    window.grab().save(QString::fromUtf8(ZEMBLY_SCREENSHOT_DIR) + "/" + name + ".png");
}

struct PlacementCase {
    const char* name;
    QRect icon;
    QPoint expected;
};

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

struct SessionCase {
    const char* display;
    const char* wayland;
    std::optional<const char*> problemStart;
};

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
    if (const char* display = std::getenv("DISPLAY")) {
        EXPECT_EQ(GraphicalSession::problem(display, nullptr), std::nullopt);
    }
}

class SceneTest : public testing::Test, protected MacHostAppTests::ControllerEnvironment {
protected:
    LanguageOverride languages{{"zh-CN"}};
};

TEST_F(SceneTest, TheWindowIsNeverSmallerThanItsMinimumOrItsContent) {
    HostController controller(keychain, defaults, configuration());
    MainWindow window(controller, languages, defaults);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), "Zembly");

    window.resize(100, 100);
    QCoreApplication::sendPostedEvents();
    EXPECT_GE(window.width(), 340);
    EXPECT_GE(window.height(), 480);

    // The live card is taller than the minimum: the window grows to hold it.
    ASSERT_TRUE(eventually([&] {
        return window.view().content().state().status == Kind::serving &&
               !window.view().content().state().connectionCode.isEmpty();
    }));
    ASSERT_TRUE(eventually([&] { return window.height() >= window.view().sizeHint().height(); }));
    const QRect view = window.view().geometry();
    EXPECT_TRUE(window.rect().contains(view));
    EXPECT_EQ(window.view().content().size(), window.view().content().sizeHint());
    savePicture(window, "main-window");
    EXPECT_LE(std::abs(view.center().x() - window.rect().center().x()), 1);
}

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
    auto& menu = *panel.findChild<SettingsMenu*>();
    menu.popup(panel.mapToGlobal(QPoint(300, 300)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));

    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&panel, &deactivate);
    EXPECT_TRUE(panel.isVisible());

    menu.hide();
    QCoreApplication::sendEvent(&panel, &deactivate);
    EXPECT_FALSE(panel.isVisible());
}

} // namespace
