#pragma once

#include <QString>

class QIcon;
class QPixmap;

namespace MacHostApp {

// The application's two images, read from a folder of PNGs: the compiled-in resources unless a
// test points it elsewhere. Missing or unreadable files never fail; they give empty images.
class AppImages {
public:
    explicit AppImages(QString root = QStringLiteral(":/images"));

    // "AppIcon.png" as stored; an empty pixmap when the file is missing or not a readable image.
    QPixmap zemblyLogo() const;

    // The tray icon: "MenuIcon.png", whatever its pixel size, drawn into 18 x 18 (with a 36 x 36
    // copy for screens of twice the density); transparent when the file is missing or unreadable.
    // Linux panels do not tint tray icons and may be light or dark whatever the application's
    // palette says, so the image carries its own contrast (a dark tile with a light mark) and
    // needs no variant per panel.
    QIcon zemblyMenuBar() const;

private:
    QString root_;
};

} // namespace MacHostApp
