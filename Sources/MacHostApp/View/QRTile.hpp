#pragma once

#include "MacHostApp/View/RoundedPanel.hpp"

#include <QImage>

namespace MacHostApp {

// The pairing code's QR image in a 200 x 200 frame on a white rounded tile. The image is
// scaled without smoothing to a whole number of device pixels per module, so that every module
// keeps hard edges and the same size. A code too dense for two device pixels a module in 200
// points (a long code on a screen of one pixel a point) gets a larger frame, up to the card's
// width: a camera reads modules of two pixels, not of one and a half.
class QRTile : public RoundedPanel {
    Q_OBJECT

public:
    static constexpr int codeSide = 200;
    static constexpr int largestCodeSide = 276; // the 340-point view less both paddings
    static constexpr int padding = 16;
    static constexpr int leastPixelsPerModule = 2;
    // Pixels per module of the rendered image.
    static constexpr int renderScale = 10;

    explicit QRTile(QWidget* parent = nullptr);

    // The code's QR image, or a null image when the text has none (empty, too long).
    static QImage render(const QString& text);

    const QImage& image() const { return image_; }
    void setImage(QImage image);

    // The frame's side in points for a code of `modules` modules at `pixelRatio`.
    static int frameSide(int modules, qreal pixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int modules() const { return image_.width() / renderScale; }

    QImage image_;
};

} // namespace MacHostApp
