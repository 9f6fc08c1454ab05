#pragma once

#include <QColor>
#include <QWidget>

namespace MacHostApp {

// A filled circle of a fixed diameter: the badge's and the phones line's status dot.
class Dot : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    Dot(int diameter, QColor color, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);

Q_SIGNALS:
    void colorChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

} // namespace MacHostApp
