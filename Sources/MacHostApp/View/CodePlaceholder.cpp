/*
 * A fixed 200 x 200 rounded tile with a subtle border. A margin-free grid centres a spinner in it.
 */
#include "MacHostApp/View/CodePlaceholder.hpp"

#include "MacHostApp/Appearance/DS.hpp"
#include "MacHostApp/View/BusyIndicator.hpp"

#include <QGridLayout>

namespace MacHostApp {

CodePlaceholder::CodePlaceholder(QWidget* parent) : RoundedPanel(16, DS::elevated(), parent) {
    setBorder(DS::borderSubtle());
    setFixedSize(side, side);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new BusyIndicator(this);
    spinner->setObjectName("spinner");
    layout->addWidget(spinner, 0, 0, Qt::AlignCenter);
}

} // namespace MacHostApp
