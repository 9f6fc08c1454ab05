#include "Appearance/AppFonts.hpp"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sstream>

using MacHostApp::AppFonts;

// This program runs with a fontconfig that knows no system fonts but Noto, so "Inter" is missing
// and "Geist" is there only once it is registered.
TEST(AppFontsWithoutTheirFamilies, NameEveryMissingFamilyOnOneLine) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile broken(folder.filePath(QStringLiteral("Broken.ttf")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a font");
    broken.close();

    std::ostringstream nothingRegistered;
    const AppFonts::Status none = AppFonts::registerAll(folder.path(), nothingRegistered);
    EXPECT_TRUE(none.found.isEmpty());
    EXPECT_EQ(none.missing, QStringList({"Geist", "Geist Mono", "Inter"}));
    EXPECT_EQ(nothingRegistered.str(),
              "zembly: fonts not found, using fallbacks for: Geist, Geist Mono, Inter\n");

    if (!ZEMBLY_GEIST_EMBEDDED) {
        GTEST_SKIP() << "built without the Geist fonts (run scripts/deps.sh)";
    }
    std::ostringstream geistRegistered;
    const AppFonts::Status geist = AppFonts::registerAll(QStringLiteral(":/fonts"), geistRegistered);
    EXPECT_EQ(geist.found, QStringList({"Geist", "Geist Mono"}));
    EXPECT_EQ(geist.missing, QStringList({"Inter"}));
    EXPECT_EQ(geistRegistered.str(), "zembly: fonts not found, using fallbacks for: Inter\n");
}
