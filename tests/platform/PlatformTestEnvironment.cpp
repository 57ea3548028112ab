#include "PlatformTestEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace ruvia::test {

bool PlatformTestEnvironment::start() {
    QString error;
    if (!xvfb_.start(&error, QStringLiteral("1280x1024x24")) || !bus_.start(&error)) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return false;
    }
    if (!home_.isValid()) {
        std::fprintf(stderr, "no temporary home: %s\n",
                     home_.errorString().toLocal8Bit().constData());
        return false;
    }
    ::setenv("HOME", home_.path().toLocal8Bit().constData(), 1);
    ::setenv("DISPLAY", xvfb_.display().toLocal8Bit().constData(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (::geteuid() == 0) {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    }
    return true;
}

} // namespace ruvia::test
