#pragma once

#include <QString>

namespace MacHostApp::AppVersion {

// "<version> (<build>)"; an empty version reads "1.0" and an empty build "1".
QString text(const QString& version, const QString& build);

// The application's own version and build number, from the build.
QString current();

} // namespace MacHostApp::AppVersion
