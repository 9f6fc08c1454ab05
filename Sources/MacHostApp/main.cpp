// The desktop application: one program per session, with one controller, the window and the
// tray icon; it ends by "Quit Zembly", the session's end or a termination signal, after telling
// the phones and stopping the proxy.

#include "MacHostApp/Appearance/AppFonts.hpp"
#include "MacHostApp/Appearance/AppImages.hpp"
#include "MacHostApp/Controller/HostController.hpp"
#include "MacHostApp/Language/LanguageOverride.hpp"
#include "MacHostApp/Scenes/ApplicationEnd.hpp"
#include "MacHostApp/Scenes/GraphicalSession.hpp"
#include "MacHostApp/Scenes/MainWindow.hpp"
#include "MacHostApp/Scenes/SingleInstance.hpp"
#include "MacHostApp/Scenes/TerminationSignals.hpp"
#include "MacHostApp/Scenes/TrayHostWatch.hpp"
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

    SingleInstance instance(SingleInstance::runtimeFolder());
    if (instance.claim() == SingleInstance::Role::handedOver) {
        std::cerr << "zembly: already running; its window is shown" << std::endl;
        return 0;
    }
    // From here on a signal ends the program as "Quit Zembly" does.
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::received, &application,
                     &QCoreApplication::quit);
    // A closed window leaves the program running in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    QApplication::setWindowIcon(QIcon(AppImages().zemblyLogo()));
    AppFonts::registerAll();
    Platform::SecretServiceKeychain keychain;
    Platform::UserDefaults& defaults = Platform::UserDefaults::standard();
    LanguageOverride languages(QLocale::system().uiLanguages());
    HostController controller(keychain, defaults);

    MainWindow window(controller, languages, defaults);
    TrayIcon tray(controller, languages, defaults);
    TrayHostWatch trayHost;
    window.setTrayHostAvailable(trayHost.available());
    QObject::connect(&trayHost, &TrayHostWatch::availableChanged, &window,
                     &MainWindow::setTrayHostAvailable);
    QObject::connect(&instance, &SingleInstance::showRequested, &window, &MainWindow::bringToFront);
    window.show();
    tray.show();
    const int status = QApplication::exec();

    // However the loop ended, the next launch waits for this one, the phones hear of the end
    // and the proxy's port is free before the process goes.
    instance.retire();
    window.hide();
    tray.icon().hide();
    ApplicationEnd::stopSharing(controller);
    return status;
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
