#pragma once

#include "MacHostApp/View/RoundedPanel.hpp"

#include <QImage>

namespace MacHostApp {

// The pairing code's QR image in a 200 x 200 frame on a white rounded tile. The image is
// scaled without smoothing, so that every module keeps hard edges.
class QRTile : public RoundedPanel {
    Q_OBJECT

public:
    static constexpr int codeSide = 200;
    static constexpr int padding = 16;
    // Pixels per module of the rendered image.
    static constexpr int renderScale = 10;

    explicit QRTile(QWidget* parent = nullptr);

    // The code's QR image, or a null image when the text has none (empty, too long).
    static QImage render(const QString& text);

    const QImage& image() const { return image_; }
    void setImage(QImage image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

} // namespace MacHostApp
