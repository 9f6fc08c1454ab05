// A launch of the application reduced to its claim on the session, for tests that start several
// at once: claims FOLDER as the application does and says "first", "handedOver" or "unguarded".
// The first then answers later launches, saying "show" for each, until its input ends.

#include "MacHostApp/Scenes/SingleInstance.hpp"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "Usage: SingleInstanceProgram FOLDER\n";
        return 2;
    }
    using Role = MacHostApp::SingleInstance::Role;
    MacHostApp::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    try {
        const Role role = instance.claim();
        std::cout << (role == Role::first        ? "first"
                      : role == Role::handedOver ? "handedOver"
                                                 : "unguarded")
                  << std::endl;
        if (role != Role::first)
            return 0;
    } catch (const MacHostApp::SingleInstance::Error& error) {
        std::cout << "error: " << error.what() << std::endl;
        return 1;
    }
    QObject::connect(&instance, &MacHostApp::SingleInstance::showRequested,
                     [] { std::cout << "show" << std::endl; });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char ignored[64];
        if (::read(STDIN_FILENO, ignored, sizeof ignored) <= 0)
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
