#include "platform/qt/EngineSwitches.h"

namespace ruvia::platform {

namespace {
constexpr const char* variable = "QTWEBENGINE_CHROMIUM_FLAGS";
}

ScopedEngineSwitch::ScopedEngineSwitch(const QString& name, const QString& value)
    : was_set_(qEnvironmentVariableIsSet(variable)), old_value_(qgetenv(variable)) {
    QByteArray flags = old_value_.trimmed();
    if (!flags.isEmpty()) {
        flags += ' ';
    }
    flags += (QStringLiteral("--") + name + QLatin1Char('=') + value).toLocal8Bit();
    qputenv(variable, flags);
}

ScopedEngineSwitch::~ScopedEngineSwitch() {
    if (was_set_) {
        qputenv(variable, old_value_);
    } else {
        qunsetenv(variable);
    }
}

ScopedEngineVariable::ScopedEngineVariable(const char* name, const QByteArray& value)
    : name_(name), ours_(!qEnvironmentVariableIsSet(name)) {
    if (ours_) {
        qputenv(name_, value);
    }
}

ScopedEngineVariable::~ScopedEngineVariable() {
    if (ours_) {
        qunsetenv(name_);
    }
}

} // namespace ruvia::platform
