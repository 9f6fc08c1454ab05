// Writes what the X display shows to a PNG file, as a person would see it.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <iostream>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "Usage: ScreenshotProgram FILE.png\n";
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::cerr << "ScreenshotProgram: cannot grab the screen\n";
        return 1;
    }
    return 0;
}
