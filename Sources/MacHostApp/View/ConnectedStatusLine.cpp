/*
 * Keeps the last count of connected phones and their transport, and render rebuilds the dot
 * colour, label style and text from them. render runs at construction, on each real change and on
 * a language change. While one or more phones are connected the line and dot are green; otherwise
 * the text is muted and the dot subtle.
 */
#include "MacHostApp/View/ConnectedStatusLine.hpp"

#include "MacHostApp/Appearance/DS.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "MacHostApp/View/Dot.hpp"
#include "MacHostApp/View/Typography.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include <cstdint>

namespace MacHostApp {

ConnectedStatusLine::ConnectedStatusLine(QWidget* parent)
    : RoundedPanel(10, DS::elevated2(), parent), dot_(new Dot(7, DS::subtle(), this)),
      label_(new QLabel(this)) {
    label_->setObjectName("connectedText");
    label_->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(8);
    layout->addWidget(dot_, 0, Qt::AlignVCenter);
    layout->addWidget(label_, 1, Qt::AlignVCenter);
    render();
}

QString ConnectedStatusLine::lineText(qint64 connectedClients, const QString& transport) {
    // Zero and negative counts both give the waiting line.
    if (connectedClients < 1)
        return L("等待手机扫码连接");
    // The count goes to L as std::int64_t for the %lld placeholder.
    const auto count = static_cast<std::int64_t>(connectedClients);
    if (transport.isEmpty())
        return L("已连接 %lld 台手机", count);
    return L("已连接 %lld 台手机 · %@", count, transport);
}

void ConnectedStatusLine::setConnections(qint64 connectedClients, const QString& transport) {
    // An unchanged pair neither renders nor emits changed.
    if (connectedClients == connectedClients_ && transport == transport_)
        return;
    connectedClients_ = connectedClients;
    transport_ = transport;
    render();
    Q_EMIT changed();
}

QString ConnectedStatusLine::text() const {
    return label_->text();
}

void ConnectedStatusLine::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        render();
    RoundedPanel::changeEvent(event);
}

void ConnectedStatusLine::render() {
    // The style is set again on every render because its colour depends on isActive.
    const QColor color = isActive() ? DS::success() : DS::muted();
    dot_->setColor(isActive() ? DS::success() : DS::subtle());
    Typography::style(*label_, Typography::geistMono(13, QFont::Medium), color);
    label_->setText(lineText(connectedClients_, transport_));
}

} // namespace MacHostApp
