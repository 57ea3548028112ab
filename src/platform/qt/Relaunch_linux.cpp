// Starting the program again after an update's restart; after an AppImage replacement the
// new program must answer in time, or the previous file comes back.

#include "platform/qt/InstallerLauncher.h"

#include "platform/FileWrite.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace ruvia::platform {
namespace {

namespace fs = std::filesystem;

Error errno_error(const std::string& what) {
    return Error{what + ": " + std::strerror(errno)};
}

// Alive and not a zombie waiting for a parent that does not reap it.
bool running(qint64 pid) {
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) {
        return false;
    }
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* f = std::fopen(stat.c_str(), "r");
    if (!f) {
        return true;
    }
    char line[512] = {};
    const std::size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    const char* close = std::strrchr(line, ')');
    return !(n > 0 && close && close[1] == ' ' && close[2] == 'Z');
}

} // namespace

Status start_again(const std::string& program, const std::vector<std::string>& arguments,
                   const std::optional<ReplacedProgram>& replaced,
                   const std::function<bool()>& answered) {
    // After a replacement the replaced file is what starts, whatever the caller ran from.
    const QString qprogram = QString::fromStdString(replaced ? replaced->target.string() : program);
    QStringList qarguments;
    for (const std::string& a : arguments) {
        qarguments << QString::fromStdString(a);
    }
    qint64 pid = 0;
    const bool started = QProcess::startDetached(qprogram, qarguments, QString(), &pid);
    if (!replaced) {
        if (!started) {
            return make_error("could not start " + program + " again");
        }
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + replaced->answer_within;
    while (started && running(pid) && std::chrono::steady_clock::now() < deadline) {
        if (answered && answered()) {
            (void)::unlink(replaced->previous.c_str());
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A last look: the program may have answered and handed its start over to a child.
    if (started && answered && answered()) {
        (void)::unlink(replaced->previous.c_str());
        return {};
    }
    if (started && running(pid)) {
        (void)::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    const fs::path dir = replaced->target.parent_path();
    if (::rename(replaced->previous.c_str(), replaced->target.c_str()) != 0) {
        return errno_error("the updated program did not start, and the previous one could not be "
                           "put back");
    }
    (void)sync_folder(dir);
    if (!QProcess::startDetached(qprogram, qarguments)) {
        return make_error("the updated program did not start, and the previous one, put back, "
                          "did not start either");
    }
    return make_error("the updated program did not start in time; the previous one was put back "
                      "and started");
}

} // namespace ruvia::platform
