#pragma once

#include "MacHostApp/View/RoundedPanel.hpp"

class QLabel;

namespace MacHostApp {

// The "live" capsule of the header: a green dot and the word, on a faint green capsule.
class LiveBadge : public RoundedPanel {
    Q_OBJECT

public:
    explicit LiveBadge(QWidget* parent = nullptr);

    QString text() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QLabel* label_;
};

} // namespace MacHostApp
