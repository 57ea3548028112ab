#include "platform/qt/EngineSwitches.h"

#include <QByteArray>
#include <QStringList>

namespace ruvia::platform {

void add_engine_switch(const QString& name, const QString& value) {
    const QByteArray variable("QTWEBENGINE_CHROMIUM_FLAGS");
    QString flags = qEnvironmentVariable(variable.constData());
    const QString key = QStringLiteral("--") + name;
    if (flags.contains(key + QLatin1Char('=')) || flags.split(QLatin1Char(' ')).contains(key)) {
        return;
    }
    flags += QLatin1Char(' ') + key + QLatin1Char('=') + value;
    qputenv(variable.constData(), flags.trimmed().toLocal8Bit());
}

} // namespace ruvia::platform
