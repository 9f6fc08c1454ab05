#pragma once

#include <QAbstractButton>

namespace MacHostApp {

// The menu's one call to action: its title in white on an accent-coloured rounded rectangle
// that fills the width, without any platform bezel.
class PrimaryButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PrimaryButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace MacHostApp
