#include "MacHostApp/View/CodeRow.hpp"

#include "MacHostApp/Appearance/DS.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "MacHostApp/View/CopyButton.hpp"
#include "MacHostApp/View/ElidedLabel.hpp"
#include "MacHostApp/View/Typography.hpp"
#include "Platform/GraphemeClusters.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace MacHostApp {

CodeRow::CodeRow(QWidget* parent)
    : RoundedPanel(9, DS::elevated2(), parent), caption_(new QLabel(this)),
      codeLabel_(new ElidedLabel(this)), copyButton_(new CopyButton(this)) {
    caption_->setObjectName("codeCaption");
    codeLabel_->setObjectName("code");
    copyButton_->setObjectName("copyButton");
    Typography::style(*caption_, Typography::geistMono(12, QFont::Medium), DS::muted());
    Typography::style(*codeLabel_, Typography::geistMono(12, QFont::Medium), DS::ink2());

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    layout->addWidget(caption_, 0, Qt::AlignVCenter);
    // Stretch 1 gives the code label all the width the caption and button leave.
    layout->addWidget(codeLabel_, 1, Qt::AlignVCenter);
    layout->addWidget(copyButton_, 0, Qt::AlignVCenter);

    // The lambda reads code_ when the click comes, so the full code is sent, not the shortened
    // label text.
    connect(copyButton_, &CopyButton::clicked, this, [this] { Q_EMIT copyPressed(code_); });
    // The copied state lives in the button; the row forwards its change signal as its own.
    connect(copyButton_, &CopyButton::copiedChanged, this, &CodeRow::copiedChanged);
    retranslate();
}

// Works in UTF-8 and counts grapheme clusters, so a cut never splits a character a reader sees as
// one. A 30-cluster code keeps its first 22 clusters and gets "…". A code of 22 or fewer clusters
// comes back whole, because the leading view then spans the whole string.
QString CodeRow::displayForm(const QString& code) {
    const QByteArray utf8 = code.toUtf8();
    const std::string_view whole(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    const std::string_view leading = Platform::leadingGraphemeClusters(whole, shownCharacters);
    if (leading.size() == whole.size())
        return code;
    return QString::fromUtf8(leading.data(), static_cast<qsizetype>(leading.size())) +
           QChar(0x2026);
}

void CodeRow::setCode(const QString& code) {
    // An unchanged code sets no label text and emits no codeChanged.
    if (code == code_)
        return;
    code_ = code;
    codeLabel_->setText(displayForm(code));
    Q_EMIT codeChanged();
}

QString CodeRow::displayedCode() const {
    // This is the displayForm text, so it can end in "…" where code() does not.
    return codeLabel_->text();
}

bool CodeRow::isCopied() const {
    return copyButton_->isCopied();
}

void CodeRow::setCopied(bool copied) {
    copyButton_->setCopied(copied);
}

void CodeRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    RoundedPanel::changeEvent(event);
}

void CodeRow::retranslate() {
    caption_->setText(L("连接码"));
}

} // namespace MacHostApp
