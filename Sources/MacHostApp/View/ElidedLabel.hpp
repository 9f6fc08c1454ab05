#pragma once

#include <QWidget>

namespace MacHostApp {

// One line of text at the leading edge; a text wider than the room it gets ends in "…" instead
// of running out of the row.
class ElidedLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void textChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

} // namespace MacHostApp
