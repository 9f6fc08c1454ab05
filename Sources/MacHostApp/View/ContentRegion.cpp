/*
 * Shows the part of the menu that follows the host's status: an error line, the ready text with
 * the start button, a prompt, or the live card. setState copies a MenuState into the children and
 * picks which ones show, so the region keeps no status of its own. Its signals only forward the
 * start button's click and the live card's copy request. retranslate sets the fixed texts at
 * construction and on a language change.
 */
#include "MacHostApp/View/ContentRegion.hpp"

#include "MacHostApp/Appearance/DS.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "MacHostApp/View/LiveCard.hpp"
#include "MacHostApp/View/PrimaryButton.hpp"
#include "MacHostApp/View/StatusPrompt.hpp"
#include "MacHostApp/View/Typography.hpp"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

namespace MacHostApp {

using Kind = MacHostCore::HostStatus::Kind;

// A function-local static, built on the first call and shared by every caller after it.
const QUrl& ContentRegion::downloadPage() {
    static const QUrl page(QStringLiteral("https://ollama.com/download"));
    return page;
}

ContentRegion::ContentRegion(QWidget* parent)
    : QWidget(parent), errorLine_(new QLabel(this)), readyText_(new QLabel(this)),
      startButton_(new PrimaryButton(this)), prompt_(new StatusPrompt(this)),
      liveCard_(new LiveCard(this)) {
    errorLine_->setObjectName("errorLine");
    readyText_->setObjectName("readyText");
    startButton_->setObjectName("startSharingButton");
    prompt_->setObjectName("statusPrompt");
    liveCard_->setObjectName("liveCard");

    // The error line wraps to as many lines as it needs and is never cut.
    Typography::style(*errorLine_, Typography::inter(12, QFont::Normal), Typography::standardRed());
    errorLine_->setWordWrap(true);
    errorLine_->setAlignment(Qt::AlignHCenter);
    errorLine_->setTextFormat(Qt::PlainText);
    errorLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Typography::style(*readyText_, Typography::inter(13, QFont::Normal), DS::muted());
    readyText_->setWordWrap(true);
    readyText_->setAlignment(Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(errorLine_);
    layout->addWidget(readyText_);
    layout->addWidget(startButton_);
    layout->addWidget(prompt_);
    layout->addWidget(liveCard_);
    // These four start hidden; each setState call then decides what shows.
    for (QWidget* part : {static_cast<QWidget*>(errorLine_), static_cast<QWidget*>(readyText_),
                          static_cast<QWidget*>(startButton_), static_cast<QWidget*>(liveCard_)})
        part->setVisible(false);

    connect(startButton_, &PrimaryButton::clicked, this, &ContentRegion::startSharingPressed);
    connect(liveCard_, &LiveCard::copyPressed, this, &ContentRegion::copyCodePressed);
    retranslate();
}

void ContentRegion::setState(const MenuState& state) {
    // Every field reaches its child on each call, hidden or not, so a part that appears later
    // already holds current data.
    errorLine_->setText(state.lastError);
    liveCard_->setCode(state.connectionCode);
    liveCard_->setConnections(state.connectedClients, state.hostTransport);
    liveCard_->setCodeCopied(state.codeCopied);
    // Ready to share but for the keys: the error line above says what to do, and no button
    // offers what cannot be done.
    const bool waitingForKeys = state.status == Kind::ready && state.keysUnavailable;
    // The prompt's text changes only in these three cases, the same ones that make prompting true.
    // Otherwise it keeps its old text but is hidden.
    if (state.status == Kind::ollamaNotInstalled) {
        prompt_->setPrompt("未检测到 Ollama", StatusPrompt::Link{"前往安装", downloadPage()});
    } else if (state.status == Kind::ollamaNotRunning) {
        prompt_->setPrompt("请先启动 Ollama", std::nullopt);
    } else if (waitingForKeys) {
        prompt_->setPrompt("等待系统密钥环…", std::nullopt);
    }

    // Example: status ready with keysUnavailable gives ready false and prompting true. The prompt
    // shows; the ready text and button hide.
    const bool ready = state.status == Kind::ready && !waitingForKeys;
    const bool prompting = state.status == Kind::ollamaNotInstalled ||
                           state.status == Kind::ollamaNotRunning || waitingForKeys;
    // The error line shows whenever lastError is non-empty, beside any status block. The live card
    // follows isLive() apart from ready and prompting.
    const std::pair<QWidget*, bool> parts[] = {
        {errorLine_, !state.lastError.isEmpty()},
        {readyText_, ready},
        {startButton_, ready},
        {prompt_, prompting},
        {liveCard_, state.isLive()},
    };
    // Hide first: showing a widget lays out its window at once, with whatever else still shows.
    for (const auto& [part, shown] : parts)
        if (!shown) part->setVisible(false);
    for (const auto& [part, shown] : parts)
        if (shown) part->setVisible(true);
}

void ContentRegion::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void ContentRegion::retranslate() {
    readyText_->setText(L("准备就绪 · 开启后手机可扫码连接"));
    startButton_->setText(L("开启分享"));
}

} // namespace MacHostApp
