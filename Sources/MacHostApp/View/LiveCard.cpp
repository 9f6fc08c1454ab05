/*
 * Switches between two looks for the pairing code: the QR tile and the code row when the tile has
 * an image, or the placeholder otherwise, with the connected-phones line always at the bottom.
 * setCode renders the image, passes the code to the code row, swaps which widgets are visible and
 * restyles the caption. showsCode is not stored but read from the tile's image. The code row's
 * copy press is passed out unchanged as copyPressed.
 */
#include "MacHostApp/View/LiveCard.hpp"

#include "MacHostApp/Appearance/DS.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "MacHostApp/View/CodePlaceholder.hpp"
#include "MacHostApp/View/CodeRow.hpp"
#include "MacHostApp/View/ConnectedStatusLine.hpp"
#include "MacHostApp/View/QRTile.hpp"
#include "MacHostApp/View/Typography.hpp"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace MacHostApp {

LiveCard::LiveCard(QWidget* parent)
    : QWidget(parent), tile_(new QRTile(this)), placeholder_(new CodePlaceholder(this)),
      caption_(new QLabel(this)), codeRow_(new CodeRow(this)),
      connected_(new ConnectedStatusLine(this)) {
    tile_->setObjectName("qrTile");
    placeholder_->setObjectName("codePlaceholder");
    caption_->setObjectName("liveCaption");
    codeRow_->setObjectName("codeRow");
    connected_->setObjectName("connectedStatus");
    caption_->setAlignment(Qt::AlignHCenter);
    caption_->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(tile_, 0, Qt::AlignHCenter);
    layout->addWidget(placeholder_, 0, Qt::AlignHCenter);
    layout->addWidget(caption_);
    layout->addWidget(codeRow_);
    layout->addWidget(connected_);

    connect(codeRow_, &CodeRow::copyPressed, this, &LiveCard::copyPressed);
    // Start with no code: the placeholder shows.
    tile_->setVisible(false);
    codeRow_->setVisible(false);
    retranslate();
}

bool LiveCard::showsCode() const {
    // Read from the rendered image, so a code whose image is null counts the same as no code.
    return !tile_->image().isNull();
}

void LiveCard::setCode(const QString& code) {
    // Setting the same code again is a no-op: nothing is rendered again and no signal is emitted.
    if (code == code_)
        return;
    code_ = code;
    tile_->setImage(QRTile::render(code));
    codeRow_->setCode(code);
    // Hide first: showing a widget lays out its window at once, and with the tile and the
    // placeholder both shown that layout would keep room for both.
    const bool shows = showsCode();
    for (QWidget* part : {static_cast<QWidget*>(tile_), static_cast<QWidget*>(codeRow_)})
        if (!shows) part->setVisible(false);
    if (shows) placeholder_->setVisible(false);
    for (QWidget* part : {static_cast<QWidget*>(tile_), static_cast<QWidget*>(codeRow_)})
        if (shows) part->setVisible(true);
    if (!shows) placeholder_->setVisible(true);
    // The caption's text and colour depend on showsCode, so the caption is restyled after every
    // change of code.
    retranslate();
    Q_EMIT codeChanged();
}

void LiveCard::setConnections(qint64 connectedClients, const QString& transport) {
    // Passed straight through to the status line; the card keeps no copy of these values.
    connected_->setConnections(connectedClients, transport);
}

void LiveCard::setCodeCopied(bool copied) {
    codeRow_->setCopied(copied);
}

void LiveCard::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void LiveCard::retranslate() {
    // With a code the caption is in the ink colour and carries the scanning prompt; without one it
    // is muted and carries the preparing text.
    if (showsCode()) {
        Typography::style(*caption_, Typography::geist(15, QFont::DemiBold), DS::ink());
        caption_->setText(L("用手机 App 扫码连接"));
    } else {
        Typography::style(*caption_, Typography::geist(15, QFont::DemiBold), DS::muted());
        caption_->setText(L("正在准备连接码…"));
    }
}

} // namespace MacHostApp
