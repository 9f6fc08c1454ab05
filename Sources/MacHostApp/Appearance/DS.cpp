/*
 * Each token builds a new QColor from fixed 8-bit RGB components on every call, so each caller
 * gets its own value and nothing is cached.
 */
#include "MacHostApp/Appearance/DS.hpp"

namespace MacHostApp {

QColor DS::base() {
    return QColor(250, 249, 245);
}
QColor DS::elevated() {
    return QColor(Qt::white);
}
QColor DS::elevated2() {
    return QColor(240, 237, 228);
}
QColor DS::ink() {
    return QColor(25, 25, 25);
}
QColor DS::ink2() {
    return QColor(74, 69, 63);
}
QColor DS::muted() {
    return QColor(120, 113, 108);
}
QColor DS::subtle() {
    return QColor(184, 178, 167);
}
QColor DS::borderSubtle() {
    return QColor(231, 228, 219);
}
QColor DS::accent() {
    return QColor(217, 119, 87);
}
QColor DS::success() {
    return QColor(91, 127, 76);
}

} // namespace MacHostApp
