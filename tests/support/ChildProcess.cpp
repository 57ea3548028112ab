#include "support/ChildProcess.h"

#include <QProcess>

namespace ruvia::test {

void stop_process(QProcess& process, int grace_ms) {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(grace_ms)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

} // namespace ruvia::test
