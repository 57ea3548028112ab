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
#include <sys/stat.h>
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

// The new program and what it started (QProcess starts it as the leader of a session of
// its own).
void end_program(qint64 pid) {
    if (pid > 0) {
        (void)::kill(-static_cast<pid_t>(pid), SIGKILL);
        (void)::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

bool still_there(const fs::path& p) {
    struct stat info = {};
    return ::lstat(p.c_str(), &info) == 0;
}

enum class Probation { Passed, QuitByUser, Ended, Silent, Unconfirmed };

// Claim within answer_within, then the previous file removed by the new program within
// confirm_within; polled, since the new program is not ours to hear from otherwise.
Probation watch(qint64 pid, const ReplacedProgram& replaced,
                const std::function<bool()>& answered) {
    using clock = std::chrono::steady_clock;
    const auto started = clock::now();
    bool claimed = false;
    for (;;) {
        if (!still_there(replaced.previous)) {
            return Probation::Passed;
        }
        const bool alive = running(pid);
        if (!claimed && answered && answered()) {
            claimed = true;
        }
        if (!alive) {
            // A last look: it may have passed and ended since.
            if (!still_there(replaced.previous)) {
                return Probation::Passed;
            }
            // Its user chose to quit it: that is no failure to start.
            if (claimed && replaced.quit_by_user && replaced.quit_by_user()) {
                return Probation::QuitByUser;
            }
            return Probation::Ended;
        }
        const auto elapsed = clock::now() - started;
        if (!claimed && elapsed >= replaced.answer_within) {
            return Probation::Silent;
        }
        if (elapsed >= replaced.confirm_within) {
            return Probation::Unconfirmed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

const char* failure_text(Probation outcome) {
    switch (outcome) {
    case Probation::Ended:
        return "the updated program ended during its probation";
    case Probation::Silent:
        return "the updated program did not start in time";
    default:
        return "the updated program did not get through its probation in time";
    }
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
    const Probation outcome = started ? watch(pid, *replaced, answered) : Probation::Ended;
    if (outcome == Probation::Passed || outcome == Probation::QuitByUser) {
        return {};
    }
    end_program(pid);
    const fs::path dir = replaced->target.parent_path();
    const std::string why = failure_text(outcome);
    if (::rename(replaced->previous.c_str(), replaced->target.c_str()) != 0) {
        if (errno == ENOENT) {
            // It passed just as it was ended: what is in place is the confirmed program.
            (void)QProcess::startDetached(qprogram, qarguments);
            return make_error(why + "; it was ended just after it passed, and started again");
        }
        return errno_error(why + ", and the previous one could not be put back");
    }
    (void)sync_folder(dir);
    if (!QProcess::startDetached(qprogram, qarguments)) {
        return make_error(why + "; the previous one, put back, did not start either");
    }
    return make_error(why + "; the previous one was put back and started");
}

} // namespace ruvia::platform
