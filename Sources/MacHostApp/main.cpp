// The desktop application: one controller for the process, the window and the tray icon.

#include "MacHostApp/Appearance/AppFonts.hpp"
#include "MacHostApp/Appearance/AppImages.hpp"
#include "MacHostApp/Controller/HostController.hpp"
#include "MacHostApp/Language/LanguageOverride.hpp"
#include "MacHostApp/Scenes/GraphicalSession.hpp"
#include "MacHostApp/Scenes/MainWindow.hpp"
#include "MacHostApp/Scenes/TrayIcon.hpp"
#include "Platform/SecretServiceKeychain.hpp"
#include "Platform/UserDefaults.hpp"

#include <QApplication>
#include <QIcon>
#include <QLocale>

#include <exception>
#include <iostream>

namespace MacHostApp {
namespace {

int run(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zembly"));
    QGuiApplication::setDesktopFileName(QStringLiteral("zembly"));
    QApplication::setWindowIcon(QIcon(AppImages().zemblyLogo()));
    AppFonts::registerAll();

    Platform::SecretServiceKeychain keychain;
    Platform::UserDefaults& defaults = Platform::UserDefaults::standard();
    LanguageOverride languages(QLocale::system().uiLanguages());
    HostController controller(keychain, defaults);

    MainWindow window(controller, languages, defaults);
    window.show();
    TrayIcon tray(controller, languages, defaults);
    tray.show();
    return QApplication::exec();
}

} // namespace
} // namespace MacHostApp

int main(int argc, char** argv) {
    // Without a display QApplication would abort; say why and leave instead.
    if (const auto problem = MacHostApp::GraphicalSession::problem()) {
        std::cerr << "zembly: " << *problem << std::endl;
        return 1;
    }
    try {
        return MacHostApp::run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "zembly: " << error.what() << std::endl;
        return 1;
    }
}
