#pragma once
// The real ruvia-desktop executable, started by a test with an environment of the test's
// making, its standard error captured.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace ruvia::test {

/// Where the build put the executable.
QString shell_executable();

class ShellProcess final {
  public:
    explicit ShellProcess(QProcessEnvironment environment, QString working_dir = {});
    /// Ends the process (SIGTERM, then SIGKILL) if it still runs.
    ~ShellProcess();
    ShellProcess(const ShellProcess&) = delete;
    ShellProcess& operator=(const ShellProcess&) = delete;

    /// Runs `program` instead of the build's executable (a copy unpacked from a package).
    void set_program(QString program) { program_ = std::move(program); }
    bool start(const QStringList& args, QString* error);
    bool running() const;
    qint64 pid() const;
    /// Waits (serving the caller's event loop) for the process to end: its exit status, or
    /// nullopt on timeout or when it crashed.
    std::optional<int> wait_for_exit(int timeout_ms);
    /// Standard error so far.
    QString standard_error();
    /// SIGTERM, then SIGKILL after grace_ms.
    void stop(int grace_ms = 5000);

    const QProcessEnvironment& environment() const { return environment_; }

  private:
    QProcessEnvironment environment_;
    QString working_dir_;
    QString program_ = shell_executable();
    std::unique_ptr<QProcess> process_;
    QByteArray stderr_;
};

} // namespace ruvia::test
