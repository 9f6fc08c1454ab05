#pragma once

#include "MacHostApp/View/RoundedPanel.hpp"

class QLabel;

namespace MacHostApp {

class Dot;

// How many phones are connected and by which path: a dot and a line, green while any is.
class ConnectedStatusLine : public RoundedPanel {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool active READ isActive NOTIFY changed)

public:
    explicit ConnectedStatusLine(QWidget* parent = nullptr);

    // The line for `connectedClients` phones (below 1 counts as none) on the path `transport`
    // (empty when not known), in the language in force.
    static QString lineText(qint64 connectedClients, const QString& transport);

    void setConnections(qint64 connectedClients, const QString& transport);

    QString text() const;
    bool isActive() const { return connectedClients_ > 0; }

Q_SIGNALS:
    void changed();

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();

    Dot* dot_;
    QLabel* label_;
    qint64 connectedClients_ = 0;
    QString transport_;
};

} // namespace MacHostApp
