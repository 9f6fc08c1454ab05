#pragma once

#include <QColor>
#include <QWidget>

namespace MacHostApp {

// A widget drawn on a filled rounded rectangle, optionally with a one-pixel border inside its
// edge; the base of the menu's tiles, rows and the badge. A capsule rounds its ends fully.
class RoundedPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor fill READ fill WRITE setFill NOTIFY appearanceChanged)
    Q_PROPERTY(QColor border READ border WRITE setBorder NOTIFY appearanceChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY appearanceChanged)

public:
    // A radius below zero makes a capsule.
    static constexpr qreal capsule = -1;

    explicit RoundedPanel(qreal cornerRadius, QColor fill, QWidget* parent = nullptr);

    QColor fill() const { return fill_; }
    void setFill(const QColor& fill);
    // An invalid colour draws no border.
    QColor border() const { return border_; }
    void setBorder(const QColor& border);
    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal radius);

Q_SIGNALS:
    void appearanceChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal cornerRadius_;
    QColor fill_;
    QColor border_;
};

} // namespace MacHostApp
