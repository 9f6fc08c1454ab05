// Registers the application's fonts in a process of its own, so that a test can choose which
// system fonts it sees (FONTCONFIG_FILE) and read what it writes to standard error.
// Usage: AppFontsProbe [font folder]; without a folder, the compiled-in fonts.
// Prints the families found, comma-separated, on standard output.
#include "MacHostApp/Appearance/AppFonts.hpp"

#include <QGuiApplication>

#include <iostream>

int main(int argc, char** argv) {
    const QGuiApplication application(argc, argv);
    const MacHostApp::AppFonts::Status status =
        argc > 1 ? MacHostApp::AppFonts::registerAll(QString::fromLocal8Bit(argv[1]), std::cerr)
                 : MacHostApp::AppFonts::registerAll();
    std::cout << status.found.join(QStringLiteral(", ")).toStdString() << std::endl;
    return 0;
}
