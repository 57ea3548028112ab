#include "support/ShellHome.h"

#include <QDir>
#include <QFile>

namespace ruvia::test {

ShellHome::ShellHome() : dir_(QDir::tempPath() + QStringLiteral("/ruvia-home-XXXXXX")) {
    if (!dir_.isValid()) {
        return;
    }
    dir_.setAutoRemove(qEnvironmentVariableIsEmpty("RUVIA_KEEP_TEST_HOME"));
    for (const QString& d : {home(), config_home(), data_home(), cache_home(), runtime_dir()}) {
        QDir().mkpath(d);
    }
    QFile::setPermissions(runtime_dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString ShellHome::home() const {
    return dir_.path() + QStringLiteral("/home");
}

QString ShellHome::config_home() const {
    return home() + QStringLiteral("/.config");
}

QString ShellHome::data_home() const {
    return home() + QStringLiteral("/.local/share");
}

QString ShellHome::cache_home() const {
    return home() + QStringLiteral("/.cache");
}

QString ShellHome::runtime_dir() const {
    return dir_.path() + QStringLiteral("/runtime");
}

QString ShellHome::app_data_dir(const QString& app_identifier) const {
    return data_home() + QLatin1Char('/') + app_identifier;
}

void ShellHome::apply(QProcessEnvironment& env) const {
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data_home());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache_home());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir());
}

} // namespace ruvia::test
