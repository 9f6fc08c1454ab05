#pragma once

#include <QBasicTimer>
#include <QWidget>

namespace MacHostApp {

// An indeterminate progress spinner: spokes that fade around a circle. It only animates while
// it is shown, so a hidden one costs no wake-ups.
class BusyIndicator : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool animating READ isAnimating NOTIFY animatingChanged)

public:
    explicit BusyIndicator(QWidget* parent = nullptr);

    bool isAnimating() const { return timer_.isActive(); }
    QSize sizeHint() const override;

Q_SIGNALS:
    void animatingChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QBasicTimer timer_;
    int step_ = 0;
};

} // namespace MacHostApp
