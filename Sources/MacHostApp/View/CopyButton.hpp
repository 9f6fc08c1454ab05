#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

namespace MacHostApp {

// The code row's copy button: "复制" in the accent colour, cross-fading to "已复制" in green
// while `copied` holds (eased out in 0.15 s, back eased in over 0.25 s).
class CopyButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool copied READ isCopied WRITE setCopied NOTIFY copiedChanged)

public:
    static constexpr int minimumWidth = 40;

    explicit CopyButton(QWidget* parent = nullptr);

    bool isCopied() const { return copied_; }
    void setCopied(bool copied);

    // The title shown once the feedback has settled.
    QString title() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void copiedChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QVariantAnimation fade_;
    // 0 shows "复制", 1 "已复制".
    qreal progress_ = 0;
    bool copied_ = false;
};

} // namespace MacHostApp
