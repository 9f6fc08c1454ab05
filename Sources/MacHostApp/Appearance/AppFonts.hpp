#pragma once

#include <QStringList>

#include <iosfwd>

namespace MacHostApp {

// The typefaces the window asks for by name: "Geist" and "Geist Mono" compiled into the
// application, "Inter" and the Arabic face from the system.
class AppFonts {
public:
    // Draws the Arabic that Geist Mono lacks, joined as Arabic is written (the monospace
    // fallbacks give each letter a cell of its own).
    static constexpr const char* arabicFamily = "Noto Sans Arabic";

    struct Status {
        QStringList found;
        QStringList missing; // Qt substitutes its fallback for these
    };

    // Registers the compiled-in fonts and writes one line to standard error naming the families
    // that are still missing, if any.
    static Status registerAll();

    // The same with every .ttf/.otf file in fontFolder and the missing families on diagnostics.
    static Status registerAll(const QString& fontFolder, std::ostream& diagnostics);
};

} // namespace MacHostApp
