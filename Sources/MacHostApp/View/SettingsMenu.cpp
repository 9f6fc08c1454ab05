#include "MacHostApp/View/SettingsMenu.hpp"

#include "MacHostApp/Language/ApplicationLanguages.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "MacHostApp/View/AppVersion.hpp"

#include <QEvent>

namespace MacHostApp {

SettingsMenu::SettingsMenu(QWidget* parent) : QMenu(parent), languages_(new QMenu(this)) {
    languages_->setObjectName("languageMenu");
    rebuild();
}

void SettingsMenu::setState(const MenuState& state) {
    Entries entries{state.isLive(), state.connectionCode, state.language, state.languageNative,
                    state.layoutDirection()};
    if (entries == entries_)
        return;
    entries_ = std::move(entries);
    rebuild();
}

void SettingsMenu::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    QMenu::changeEvent(event);
}

void SettingsMenu::rebuild() {
    // A menu is a window of its own: it does not take its direction from the view.
    setLayoutDirection(entries_.direction);
    languages_->setLayoutDirection(entries_.direction);

    languages_->clear();
    for (const LanguageOption& option : ApplicationLanguages::options()) {
        const QString code = QString::fromUtf8(option.code);
        const QString label = code.isEmpty() ? L("跟随系统") : QString::fromUtf8(option.native);
        QAction* row = languages_->addAction(label);
        row->setCheckable(true);
        row->setChecked(code == entries_.language);
        row->setData(code);
        connect(row, &QAction::triggered, this, [this, row, code] {
            // The check follows the choice, not the click: choosing the current row keeps it.
            row->setChecked(code == entries_.language);
            Q_EMIT languageChosen(code);
        });
    }

    clear();
    languages_->setTitle(L("语言: %@", entries_.languageNative));
    addMenu(languages_);
    addSeparator();
    if (entries_.sharing)
        addAction(L("关闭分享"), this, &SettingsMenu::stopSharingChosen);
    if (!entries_.connectionCode.isEmpty()) {
        addAction(L("复制连接码"), this,
                  [this, code = entries_.connectionCode] { Q_EMIT copyCodeChosen(code); });
    }
    addAction(L("复制 API Key"), this, &SettingsMenu::copyAPIKeyChosen);
    addAction(L("重置 API Key"), this, &SettingsMenu::resetAPIKeyChosen);
    addSeparator();
    addAction(L("Zembly v%@", AppVersion::current()))->setEnabled(false);
    addAction(L("退出 Zembly"), this, &SettingsMenu::quitChosen);
}

} // namespace MacHostApp
