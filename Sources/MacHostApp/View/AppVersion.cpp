#include "MacHostApp/View/AppVersion.hpp"

namespace MacHostApp::AppVersion {

QString text(const QString& version, const QString& build) {
    return QStringLiteral("%1 (%2)").arg(version.isEmpty() ? QStringLiteral("1.0") : version,
                                         build.isEmpty() ? QStringLiteral("1") : build);
}

QString current() {
    // The build passes both as definitions; a build without them still gives a version.
#if defined(ZEMBLY_VERSION) && defined(ZEMBLY_BUILD_NUMBER)
    return text(QStringLiteral(ZEMBLY_VERSION), QStringLiteral(ZEMBLY_BUILD_NUMBER));
#else
    return text({}, {});
#endif
}

} // namespace MacHostApp::AppVersion
