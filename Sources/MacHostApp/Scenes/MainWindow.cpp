#include "MacHostApp/Scenes/MainWindow.hpp"

#include "MacHostApp/Appearance/DS.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "MacHostApp/Scenes/TrayHostNotice.hpp"
#include "MacHostApp/View/MenuContentView.hpp"

#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QVBoxLayout>

namespace MacHostApp {

MainWindow::MainWindow(HostController& controller, LanguageOverride& languages,
                       Platform::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), view_(new MenuContentView(controller, languages, defaults, this)),
      notice_(new TrayHostNotice(languages, this)) {
    view_->setObjectName("mainView");
    notice_->setObjectName("trayHostNotice");
    notice_->setFixedWidth(minimumContentSize.width());
    notice_->setVisible(false);
    QPalette background = palette();
    background.setColor(QPalette::Window, DS::base());
    setPalette(background);
    setAutoFillBackground(true);

    // The line sits at the top; the view is centred in the height that is left.
    auto* content = new QVBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addWidget(notice_);
    content->addStretch();
    content->addWidget(view_, 0, Qt::AlignHCenter);
    content->addStretch();

    // The spacer and the content share one cell: the window is never smaller than either, and
    // with a fixed size it follows the content when it grows and when it shrinks again.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addItem(new QSpacerItem(minimumContentSize.width(), minimumContentSize.height(),
                                    QSizePolicy::Minimum, QSizePolicy::Minimum),
                    0, 0);
    layout->addLayout(content, 0, 0);
    setWindowTitle(L("Zembly"));
}

void MainWindow::setTrayHostAvailable(bool available) {
    if (available == trayHostAvailable_)
        return;
    trayHostAvailable_ = available;
    notice_->setVisible(!available);
    if (!available && closedToTray_) {
        closedToTray_ = false;
        showMinimized();
    }
}

void MainWindow::bringToFront() {
    closedToTray_ = false;
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        setWindowTitle(L("Zembly"));
    QWidget::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Only the user's close keeps the program; the application's own end closes for good.
    if (!event->spontaneous()) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    if (trayHostAvailable_) {
        closedToTray_ = true;
        hide();
    } else {
        showMinimized();
    }
}

} // namespace MacHostApp
