/*
 * Registers every .ttf and .otf file in a font folder with Qt's font database, then checks each
 * family the window asks for by name and sorts it into found or missing. A file that fails to load
 * is not reported by itself; only the families it leaves absent are, in one line on the
 * diagnostics stream. The no-argument form reads the compiled-in resource folder and writes to
 * standard error.
 */
#include "MacHostApp/Appearance/AppFonts.hpp"

#include <QDirIterator>
#include <QFontDatabase>

#include <iostream>

namespace MacHostApp {

namespace {

const QStringList& familiesTheWindowUses() {
    // Built once, on the first call. This order is the order of the found and missing lists and of
    // the diagnostic line.
    static const QStringList families{QStringLiteral("Geist"), QStringLiteral("Geist Mono"),
                                      QStringLiteral("Inter"),
                                      QString::fromLatin1(AppFonts::arabicFamily)};
    return families;
}

} // namespace

AppFonts::Status AppFonts::registerAll() {
    return registerAll(QStringLiteral(":/fonts"), std::cerr);
}

AppFonts::Status AppFonts::registerAll(const QString& fontFolder, std::ostream& diagnostics) {
    // Only files directly in the folder are visited, because no subdirectory flag is passed.
    QDirIterator files(fontFolder, {QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files);
    while (files.hasNext()) {
        // A file Qt cannot read leaves its family missing, which the check below reports.
        QFontDatabase::addApplicationFont(files.next());
    }

    Status status;
    for (const QString& family : familiesTheWindowUses()) {
        (QFontDatabase::hasFamily(family) ? status.found : status.missing).append(family);
    }
    if (!status.missing.isEmpty()) {
        diagnostics << "zembly: fonts not found, using fallbacks for: "
                    << status.missing.join(QStringLiteral(", ")).toStdString() << std::endl;
    }
    return status;
}

} // namespace MacHostApp
