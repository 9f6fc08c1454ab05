#include "MacHostApp/Scenes/TrayHostNotice.hpp"

#include "MacHostApp/Appearance/DS.hpp"
#include "MacHostApp/Language/ApplicationLanguages.hpp"
#include "MacHostApp/Language/LanguageOverride.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "MacHostApp/View/Typography.hpp"

#include <QEvent>
#include <QPainter>

namespace MacHostApp {

TrayHostNotice::TrayHostNotice(LanguageOverride& languages, QWidget* parent)
    : QLabel(parent), languages_(languages) {
    Typography::style(*this, Typography::inter(12, QFont::Normal), DS::ink2());
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    setContentsMargins(16, 10, 16, 10);
    // A choice that keeps the translation file still turns the direction.
    connect(&languages_, &LanguageOverride::changed, this, &TrayHostNotice::retranslate);
    retranslate();
}

void TrayHostNotice::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QLabel::changeEvent(event);
}

void TrayHostNotice::paintEvent(QPaintEvent* event) {
    // A band of its own above the menu, set off by a hairline as the menu's rows are.
    QPainter painter(this);
    painter.fillRect(rect(), DS::elevated());
    painter.fillRect(QRect(0, height() - 1, width(), 1), DS::borderSubtle());
    painter.end();
    QLabel::paintEvent(event);
}

void TrayHostNotice::retranslate() {
    setText(L(
        "此桌面没有系统托盘: 关闭窗口会将其最小化, Zembly 继续运行; 再次打开 Zembly 即可找回窗口"));
    // Leading: the right edge in a language written right to left.
    setLayoutDirection(ApplicationLanguages::layoutDirection(languages_.effectiveCode()));
}

} // namespace MacHostApp
