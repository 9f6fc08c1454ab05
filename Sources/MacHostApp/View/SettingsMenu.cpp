#include "MacHostApp/View/SettingsMenu.hpp"

#include "MacHostApp/Language/ApplicationLanguages.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "MacHostApp/View/AppVersion.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

namespace MacHostApp {
namespace {

// A check mark in the menu's text colour, drawn for one and two pixels per point.
QIcon checkmark() {
    QIcon icon;
    for (const qreal scale : {1.0, 2.0}) {
        constexpr int side = 16;
        QPixmap pixmap(QSize(side, side) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QGuiApplication::palette().color(QPalette::Text), 1.8, Qt::SolidLine,
                            Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({{3.5, 8.5}, {6.5, 11.5}, {12.5, 4.5}}));
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

SettingsMenu::SettingsMenu(QWidget* parent) : QMenu(parent), languages_(new QMenu(this)) {
    languages_->setObjectName("languageMenu");
    rebuild();
}

void SettingsMenu::setState(const MenuState& state) {
    Entries entries{state.isLive(), state.keysUnavailable, state.connectionCode,
                    state.language, state.languageNative,  state.layoutDirection()};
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
        // Only the chosen row carries a mark; the others have none, not an empty box.
        QAction* row = languages_->addAction(code == entries_.language ? checkmark() : QIcon(),
                                             label);
        row->setData(code);
        connect(row, &QAction::triggered, this, [this, code] { Q_EMIT languageChosen(code); });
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
    // Without the key there is nothing to copy; the error line says why.
    addAction(L("复制 API Key"), this, &SettingsMenu::copyAPIKeyChosen)
        ->setEnabled(!entries_.keysUnavailable);
    addAction(L("重置 API Key"), this, &SettingsMenu::resetAPIKeyChosen);
    addSeparator();
    addAction(L("Zembly v%@", AppVersion::current()))->setEnabled(false);
    addAction(L("退出 Zembly"), this, &SettingsMenu::quitChosen);
}

} // namespace MacHostApp
