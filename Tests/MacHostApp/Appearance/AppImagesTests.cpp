#include "MacHostApp/Appearance/AppImages.hpp"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

using MacHostApp::AppImages;

namespace {

bool everyPixel(const QImage& image, const std::function<bool(QRgb)>& holds) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            if (!holds(argb.pixel(x, y))) {
                return false;
            }
        }
    }
    return true;
}

bool transparent(QRgb pixel) {
    return qAlpha(pixel) == 0;
}

// The 18 x 18 pixmap that a panel of ordinary density asks the tray icon for.
QImage menuBarAtOneX(const QIcon& icon) {
    return icon.pixmap(QSize(18, 18), 1.0).toImage();
}

QImage filled(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The share of pixels that differ in brightness from the panel by more than a third of the
// scale once the icon is drawn on it.
double shareStandingOut(const QImage& icon, QColor panel) {
    QImage onPanel = filled(icon.size(), panel);
    QPainter(&onPanel).drawImage(0, 0, icon);
    int standingOut = 0;
    for (int y = 0; y < onPanel.height(); ++y) {
        for (int x = 0; x < onPanel.width(); ++x) {
            if (std::abs(qGray(onPanel.pixel(x, y)) - qGray(panel.rgb())) > 85) {
                ++standingOut;
            }
        }
    }
    return double(standingOut) / (onPanel.width() * onPanel.height());
}

} // namespace

TEST(AppImagesFromTheResources, TheLogoAndTheTrayIconAreFound) {
    const AppImages images;

    const QPixmap logo = images.zemblyLogo();
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.width(), logo.height());
    EXPECT_GE(logo.width(), 80); // sharp at 40 points on a screen of twice the density

    const QIcon menuBar = images.zemblyMenuBar();
    const QImage oneX = menuBarAtOneX(menuBar);
    EXPECT_EQ(oneX.size(), QSize(18, 18));
    EXPECT_FALSE(everyPixel(oneX, transparent));

    const QPixmap twoX = menuBar.pixmap(QSize(18, 18), 2.0);
    EXPECT_EQ(twoX.deviceIndependentSize(), QSizeF(18, 18));
    EXPECT_EQ(twoX.size(), QSize(36, 36));
}

// Linux panels do not tint tray icons, so the one icon has to read on any of them: at least a
// tenth of its square (about the strokes of its mark) stands out from each panel.
TEST(AppImagesFromTheResources, TheTrayIconStandsOutOnLightAndDarkPanels) {
    const QImage icon = menuBarAtOneX(AppImages().zemblyMenuBar());
    for (const QColor panel :
         {QColor(Qt::white), QColor(0xf6, 0xf5, 0xf4), QColor(0x80, 0x80, 0x80),
          QColor(0x30, 0x30, 0x30), QColor(Qt::black)}) {
        EXPECT_GT(shareStandingOut(icon, panel), 0.10) << "panel " << panel.name().toStdString();
    }
}

namespace {

enum class Content { none, text, redImage64x40, blueImage100 };

struct ImageFolder {
    const char* name;
    bool folderExists;
    Content appIcon;
    Content menuIcon;
    QSize logoSize;        // empty: the logo is empty
    bool menuBarFilledRed; // otherwise fully transparent
};

void PrintTo(const ImageFolder& row, std::ostream* out) {
    *out << row.name;
}

const ImageFolder imageFolders[] = {
    {"a folder that does not exist", false, Content::none, Content::none, QSize(), false},
    {"an empty folder", true, Content::none, Content::none, QSize(), false},
    {"files that are not images", true, Content::text, Content::text, QSize(), false},
    {"images of other sizes", true, Content::blueImage100, Content::redImage64x40, QSize(100, 100),
     true},
};

void write(const QString& path, Content content) {
    switch (content) {
    case Content::none:
        return;
    case Content::text: {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is not a picture\n");
        return;
    }
    case Content::redImage64x40:
        ASSERT_TRUE(filled(QSize(64, 40), Qt::red).save(path, "PNG"));
        return;
    case Content::blueImage100:
        ASSERT_TRUE(filled(QSize(100, 100), Qt::blue).save(path, "PNG"));
        return;
    }
}

class ImagesFromAFolder : public ::testing::TestWithParam<ImageFolder> {};

} // namespace

TEST_P(ImagesFromAFolder, GiveTheLogoAndAnEighteenPointTrayIconOrEmptyImages) {
    const ImageFolder& row = GetParam();
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString root = temporary.filePath(row.folderExists ? "images" : "absent");
    if (row.folderExists) {
        ASSERT_TRUE(QDir().mkpath(root));
        write(root + "/AppIcon.png", row.appIcon);
        write(root + "/MenuIcon.png", row.menuIcon);
    }
    const AppImages images(root);

    const QPixmap logo = images.zemblyLogo();
    EXPECT_EQ(logo.isNull(), row.logoSize.isEmpty());
    if (!row.logoSize.isEmpty()) {
        EXPECT_EQ(logo.size(), row.logoSize);
    }

    // The whole source is drawn into the square, whatever its proportions.
    const QImage menuBar = menuBarAtOneX(images.zemblyMenuBar());
    EXPECT_EQ(menuBar.size(), QSize(18, 18));
    if (row.menuBarFilledRed) {
        EXPECT_TRUE(everyPixel(menuBar, [](QRgb pixel) { return pixel == qRgb(255, 0, 0); }));
    } else {
        EXPECT_TRUE(everyPixel(menuBar, transparent));
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, ImagesFromAFolder, ::testing::ValuesIn(imageFolders));
