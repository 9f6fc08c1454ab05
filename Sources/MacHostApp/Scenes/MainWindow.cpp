#include "MacHostApp/Scenes/MainWindow.hpp"

#include "MacHostApp/Appearance/DS.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "MacHostApp/View/MenuContentView.hpp"

#include <QEvent>
#include <QGridLayout>

namespace MacHostApp {

MainWindow::MainWindow(HostController& controller, LanguageOverride& languages,
                       Platform::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), view_(new MenuContentView(controller, languages, defaults, this)) {
    view_->setObjectName("mainView");
    QPalette background = palette();
    background.setColor(QPalette::Window, DS::base());
    setPalette(background);
    setAutoFillBackground(true);

    // The spacer and the view share one cell: the window is never smaller than either.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addItem(new QSpacerItem(minimumContentSize.width(), minimumContentSize.height(),
                                    QSizePolicy::Minimum, QSizePolicy::Minimum),
                    0, 0);
    layout->addWidget(view_, 0, 0, Qt::AlignCenter);
    setWindowTitle(L("Zembly"));
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        setWindowTitle(L("Zembly"));
    QWidget::changeEvent(event);
}

} // namespace MacHostApp
