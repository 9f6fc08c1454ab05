#pragma once

#include "MacHostApp/View/RoundedPanel.hpp"

class QLabel;

namespace MacHostApp {

class CopyButton;
class ElidedLabel;

// The pairing code as text: a caption, the code (cut after 22 characters) and the copy button.
class CodeRow : public RoundedPanel {
    Q_OBJECT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(QString displayedCode READ displayedCode NOTIFY codeChanged)
    Q_PROPERTY(bool copied READ isCopied WRITE setCopied NOTIFY copiedChanged)

public:
    static constexpr std::size_t shownCharacters = 22;

    explicit CodeRow(QWidget* parent = nullptr);

    // A code of more than 22 characters (as a reader counts them) shows its first 22 and "…".
    static QString displayForm(const QString& code);

    QString code() const { return code_; }
    void setCode(const QString& code);
    QString displayedCode() const;
    bool isCopied() const;
    void setCopied(bool copied);

Q_SIGNALS:
    void codeChanged();
    void copiedChanged();
    // The copy button was pressed; the row's whole code is the one to copy.
    void copyPressed(const QString& code);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QLabel* caption_;
    ElidedLabel* codeLabel_;
    CopyButton* copyButton_;
    QString code_;
};

} // namespace MacHostApp
