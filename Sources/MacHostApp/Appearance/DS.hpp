#pragma once

#include <QColor>

namespace MacHostApp {

// The colour tokens every part of the window draws with. All are opaque sRGB colours.
struct DS {
    static QColor base();
    static QColor elevated();
    static QColor elevated2();
    static QColor ink();
    static QColor ink2();
    static QColor muted();
    static QColor subtle();
    static QColor borderSubtle();
    static QColor accent();
    static QColor success();
};

} // namespace MacHostApp
