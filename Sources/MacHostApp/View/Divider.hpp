#pragma once

#include <QWidget>

namespace MacHostApp {

// A one-pixel horizontal line between the menu's sections.
class Divider : public QWidget {
    Q_OBJECT

public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace MacHostApp
