#pragma once

#include <QWidget>

class QLabel;

namespace MacHostApp {

class CodePlaceholder;
class CodeRow;
class ConnectedStatusLine;
class QRTile;

// What the menu shows while sharing: the pairing code as a QR tile with a caption and the code
// row, or a spinner while there is no code (or no image for it); below, the connected phones.
class LiveCard : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString code READ code NOTIFY codeChanged)
    Q_PROPERTY(bool showsCode READ showsCode NOTIFY codeChanged)

public:
    explicit LiveCard(QWidget* parent = nullptr);

    QString code() const { return code_; }
    // Whether the QR tile and the code row show (a code with a QR image).
    bool showsCode() const;

    void setCode(const QString& code);
    void setConnections(qint64 connectedClients, const QString& transport);
    void setCodeCopied(bool copied);

Q_SIGNALS:
    void codeChanged();
    void copyPressed(const QString& code);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QRTile* tile_;
    CodePlaceholder* placeholder_;
    QLabel* caption_;
    CodeRow* codeRow_;
    ConnectedStatusLine* connected_;
    QString code_;
};

} // namespace MacHostApp
