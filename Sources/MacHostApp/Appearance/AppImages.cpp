#include "MacHostApp/Appearance/AppImages.hpp"

#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <utility>

namespace MacHostApp {

namespace {

constexpr int menuBarPoints = 18;

// QImageReader rather than QPixmap::load: the latter caches by path, so a file replaced on disk
// would keep showing its old picture.
QImage readImage(const QString& path) {
    QImageReader reader(path);
    return reader.read(); // null when missing or not an image
}

QPixmap drawnIntoMenuBarSquare(const QImage& source, qreal devicePixelRatio) {
    const int pixels = qRound(menuBarPoints * devicePixelRatio);
    QPixmap square(pixels, pixels);
    square.setDevicePixelRatio(devicePixelRatio);
    square.fill(Qt::transparent);
    if (!source.isNull()) {
        QPainter painter(&square);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, menuBarPoints, menuBarPoints), source);
    }
    return square;
}

} // namespace

AppImages::AppImages(QString root) : root_(std::move(root)) {
}

QPixmap AppImages::zemblyLogo() const {
    return QPixmap::fromImage(readImage(root_ + QStringLiteral("/AppIcon.png")));
}

QIcon AppImages::zemblyMenuBar() const {
    const QImage source = readImage(root_ + QStringLiteral("/MenuIcon.png"));
    QIcon icon;
    for (const qreal devicePixelRatio : {1.0, 2.0}) {
        icon.addPixmap(drawnIntoMenuBarSquare(source, devicePixelRatio));
    }
    return icon;
}

} // namespace MacHostApp
