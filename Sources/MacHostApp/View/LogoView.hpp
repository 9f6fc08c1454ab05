#pragma once

#include <QPixmap>
#include <QWidget>

namespace MacHostApp {

// The logo in the header: scaled to fit a 40 x 40 frame and clipped to a rounded square.
class LogoView : public QWidget {
    Q_OBJECT

public:
    static constexpr int side = 40;
    static constexpr qreal cornerRadius = 9;

    explicit LogoView(QPixmap logo, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap logo_;
};

} // namespace MacHostApp
