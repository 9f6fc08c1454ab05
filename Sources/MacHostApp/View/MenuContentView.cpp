/*
 * Binds a MenuContent to the host controller. Each listed controller signal, and each language
 * change, makes refresh build a new MenuState snapshot and push it down. Presses flow the other
 * way: to the controller's toggle and key reset, to the clipboard, to the language manager, or to
 * quitting the application. The copy feedback flag is kept here and is cleared by a timer after
 * each code copy.
 */
#include "MacHostApp/View/MenuContentView.hpp"

#include "MacHostApp/Controller/HostController.hpp"
#include "MacHostApp/View/MenuContent.hpp"
#include "Platform/HostInfo.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QVBoxLayout>

namespace MacHostApp {

MenuContentView::MenuContentView(HostController& controller, LanguageOverride& languages,
                                 Platform::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), controller_(controller), languages_(languages, defaults),
      content_(new MenuContent(this)),
      computerName_(QString::fromStdString(Platform::HostInfo::localizedName().value_or(""))) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // Any of these six signals rebuilds the whole state; MenuContent drops the new state when
    // nothing in it changed.
    for (auto changed :
         {&HostController::statusChanged, &HostController::lastErrorChanged,
          &HostController::connectionCodeChanged, &HostController::connectedClientsChanged,
          &HostController::hostTransportChanged, &HostController::keysUnavailableChanged}) {
        connect(&controller_, changed, this, &MenuContentView::refresh);
    }
    connect(&languages_, &LanguageManager::languageChanged, this, &MenuContentView::refresh);

    // Both toggle: the controller decides whether that starts or stops sharing.
    connect(content_, &MenuContent::startSharingRequested, &controller_,
            &HostController::toggleSharing);
    connect(content_, &MenuContent::stopSharingRequested, &controller_,
            &HostController::toggleSharing);
    connect(content_, &MenuContent::resetAPIKeyRequested, &controller_,
            &HostController::resetAPIKey);
    connect(content_, &MenuContent::copyCodePressed, this, &MenuContentView::copyCode);
    // The menu entry's code is copied as it is passed in, without the copied feedback that the
    // button press gets.
    connect(content_, &MenuContent::copyCodeChosen, this, &copyToClipboard);
    // The key as it is when the entry is chosen.
    connect(content_, &MenuContent::copyAPIKeyRequested, this,
            [this] { copyToClipboard(controller_.apiKey()); });
    connect(content_, &MenuContent::languageChosen, &languages_, &LanguageManager::set);
    // Quitting leaves sharing as it is: the process ends and takes its services along.
    connect(content_, &MenuContent::quitRequested, qApp, &QCoreApplication::quit,
            Qt::QueuedConnection);
    // One refresh at the end fills the menu from the controller's current values.
    refresh();
}

void MenuContentView::refresh() {
    // Every field is read again on each call, whichever signal caused the call.
    MenuState state;
    state.status = controller_.status().kind();
    state.lastError = controller_.lastError();
    state.connectionCode = controller_.connectionCode();
    state.connectedClients = controller_.connectedClients();
    state.hostTransport = controller_.hostTransport();
    state.keysUnavailable = controller_.keysUnavailable();
    state.computerName = computerName_;
    state.language = languages_.language();
    state.effectiveCode = languages_.effectiveCode();
    state.languageNative = languages_.currentNative();
    state.codeCopied = codeCopied_;
    content_->setState(state);
}

void MenuContentView::copyCode(const QString& code) {
    // Example: with two presses 1000 ms apart, the flag is set at 0 ms, the second set does
    // nothing, the first timer clears the flag at 1400 ms, and the second timer's clear at 2400 ms
    // finds it already false.
    copyToClipboard(code);
    setCodeCopied(true);
    // Each press resets the feedback on its own timer; a later press does not lengthen it.
    QTimer::singleShot(copiedFeedbackMilliseconds, this, [this] { setCodeCopied(false); });
}

void MenuContentView::setCodeCopied(bool copied) {
    // Returns early when the value does not change, so a clear that finds the flag already false
    // causes no refresh and no signal.
    if (copied == codeCopied_)
        return;
    codeCopied_ = copied;
    refresh();
    Q_EMIT codeCopiedChanged();
}

void MenuContentView::copyToClipboard(const QString& text) {
    // Writes to the main system clipboard, not to the selection buffer.
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

} // namespace MacHostApp
