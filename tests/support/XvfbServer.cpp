#include "support/XvfbServer.h"

#include "support/ChildProcess.h"

#include <QDeadlineTimer>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace ruvia::test {

XvfbServer::~XvfbServer() {
    stop();
}

bool XvfbServer::start(QString* error, const QString& screen) {
    int fds[2] = {-1, -1};
    if (::pipe(fds) != 0) {
        *error = QStringLiteral("pipe failed");
        return false;
    }
    // The read end stays ours; the write end is inherited by Xvfb, which writes the display
    // number to it once it listens.
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setStandardOutputFile(QProcess::nullDevice());
    // Xvfb ends with the test program even when that is killed (a ctest timeout).
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QString::number(fds[1]),
                                             QStringLiteral("-screen"), QStringLiteral("0"), screen,
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                             QStringLiteral("-noreset")});
    ::close(fds[1]);
    if (!process_->waitForStarted(5000)) {
        ::close(fds[0]);
        *error = QStringLiteral("Xvfb did not start: ") + process_->errorString();
        process_.reset();
        return false;
    }
    QByteArray number;
    QDeadlineTimer deadline(15000);
    while (!number.endsWith('\n')) {
        pollfd p{fds[0], POLLIN, 0};
        const int left = int(deadline.remainingTime());
        if (left <= 0 || ::poll(&p, 1, left) <= 0) {
            break;
        }
        char c = 0;
        const ssize_t n = ::read(fds[0], &c, 1);
        if (n <= 0) {
            break;
        }
        number.append(c);
    }
    ::close(fds[0]);
    if (!number.endsWith('\n')) {
        *error = QStringLiteral("Xvfb gave no display number");
        stop();
        return false;
    }
    display_ = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    return true;
}

bool XvfbServer::running() const {
    return process_ && process_->state() == QProcess::Running;
}

void XvfbServer::stop() {
    if (!process_) {
        return;
    }
    stop_process(*process_);
    process_.reset();
}

} // namespace ruvia::test
