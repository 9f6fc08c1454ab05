#pragma once

#include <QWidget>

class QLabel;

namespace MacHostApp {

class ElidedLabel;
class LiveBadge;

// The top row: the logo, the application's name over the computer's name, and the live badge
// while sharing runs.
class HeaderRow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(
        QString computerName READ computerName WRITE setComputerName NOTIFY computerNameChanged)
    Q_PROPERTY(bool live READ isLive WRITE setLive NOTIFY liveChanged)

public:
    explicit HeaderRow(QWidget* parent = nullptr);

    // Shown as given, cut with "…" when it is too long; an empty name shows "Mac".
    QString computerName() const;
    void setComputerName(const QString& name);
    bool isLive() const { return live_; }
    void setLive(bool live);

Q_SIGNALS:
    void computerNameChanged();
    void liveChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QLabel* title_;
    ElidedLabel* computerName_;
    LiveBadge* badge_;
    bool live_ = false;
};

} // namespace MacHostApp
