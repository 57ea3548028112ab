#pragma once
// A throwaway home for the program under test: HOME, the XDG folders inside it, and an NSS
// database the web engine reads. Removed when destroyed, unless RUVIA_KEEP_TEST_HOME is set.

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace ruvia::test {

class ShellHome final {
  public:
    ShellHome();
    ShellHome(const ShellHome&) = delete;
    ShellHome& operator=(const ShellHome&) = delete;

    bool valid() const { return dir_.isValid(); }
    QString root() const { return dir_.path(); }
    QString home() const;
    QString config_home() const; ///< XDG_CONFIG_HOME
    QString data_home() const;   ///< XDG_DATA_HOME
    QString cache_home() const;  ///< XDG_CACHE_HOME
    QString runtime_dir() const; ///< XDG_RUNTIME_DIR (mode 0700)
    QString autostart_dir() const { return config_home() + QStringLiteral("/autostart"); }
    /// The application's data folder: XDG data home joined with the identifier.
    QString app_data_dir(const QString& app_identifier) const;

    /// Sets HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR in env.
    void apply(QProcessEnvironment& env) const;

  private:
    QTemporaryDir dir_;
};

} // namespace ruvia::test
