#include "support/ShellProcess.h"

#include "support/Wait.h"

#include <cstdio>

namespace ruvia::test {

QString shell_executable() {
    return QStringLiteral(RUVIA_SHELL_EXECUTABLE);
}

ShellProcess::ShellProcess(QProcessEnvironment environment, QString working_dir)
    : environment_(std::move(environment)), working_dir_(std::move(working_dir)) {}

ShellProcess::~ShellProcess() {
    stop();
}

bool ShellProcess::start(const QStringList& args, QString* error) {
    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(environment_);
    if (!working_dir_.isEmpty()) {
        process_->setWorkingDirectory(working_dir_);
    }
    process_->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(process_.get(), &QProcess::readyReadStandardError, process_.get(), [this] {
        const QByteArray chunk = process_->readAllStandardError();
        stderr_ += chunk;
        if (!qEnvironmentVariableIsEmpty("RUVIA_TEST_SHELL_STDERR")) {
            std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stderr);
        }
    });
    process_->start(program_, args);
    if (!process_->waitForStarted(10000)) {
        *error = program_ + QStringLiteral(": ") + process_->errorString();
        return false;
    }
    return true;
}

bool ShellProcess::running() const {
    return process_ && process_->state() != QProcess::NotRunning;
}

qint64 ShellProcess::pid() const {
    return process_ ? process_->processId() : 0;
}

std::optional<int> ShellProcess::wait_for_exit(int timeout_ms) {
    if (!process_) {
        return std::nullopt;
    }
    if (!wait_until([&] { return process_->state() == QProcess::NotRunning; }, timeout_ms)) {
        return std::nullopt;
    }
    stderr_ += process_->readAllStandardError();
    if (process_->exitStatus() != QProcess::NormalExit) {
        return std::nullopt;
    }
    return process_->exitCode();
}

QString ShellProcess::standard_error() {
    if (process_) {
        stderr_ += process_->readAllStandardError();
    }
    return QString::fromUtf8(stderr_);
}

void ShellProcess::stop(int grace_ms) {
    if (!running()) {
        return;
    }
    process_->terminate();
    if (!wait_until([&] { return process_->state() == QProcess::NotRunning; }, grace_ms)) {
        process_->kill();
        process_->waitForFinished(3000);
    }
}

} // namespace ruvia::test
