// Start-up failures seen from outside: a start that cannot go on ends with status 101 and
// its message on standard error; a data folder that cannot be made does not disturb start-up.

#include "support/DesktopSession.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <unistd.h>

using namespace ruvia::test;

class FailedStartTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void no_thread_for_the_context_exits_101();
    void unwritable_data_folder_does_not_stop_start_up();

  private:
    DesktopSession session_;
};

void FailedStartTest::initTestCase() {
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    session_.server().set_response(QStringLiteral("/"), HttpResponse::html("ok"));
    session_.server().set_response(QStringLiteral("/login"),
                                   HttpResponse::html("<title>RUVIA</title>login"));
}

void FailedStartTest::no_thread_for_the_context_exits_101() {
    if (::getuid() != 0) {
        QSKIP("needs root to run the shell as an otherwise idle user with a process limit");
    }
    // As the user "nobody", allowed no more tasks than it runs already plus the shell's main
    // thread, the shell runs but cannot start the thread that builds its context.
    QProcess ps;
    ps.start(QStringLiteral("ps"),
             {QStringLiteral("-L"), QStringLiteral("-u"), QStringLiteral("65534"),
              QStringLiteral("-o"), QStringLiteral("lwp=")});
    QVERIFY(ps.waitForFinished(10000));
    const QByteArray tasks = ps.readAllStandardOutput().trimmed();
    const qsizetype running = tasks.isEmpty() ? 0 : tasks.count('\n') + 1;
    QProcess shell;
    shell.setProcessEnvironment(session_.shell_environment(0));
    shell.setWorkingDirectory(QDir::tempPath());
    shell.start(QStringLiteral("prlimit"),
                {QStringLiteral("--nproc=%1").arg(running + 1), QStringLiteral("setpriv"),
                 QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                 QStringLiteral("--clear-groups"), shell_executable()});
    QVERIFY(shell.waitForStarted(10000));
    QVERIFY(wait_until([&] { return shell.state() == QProcess::NotRunning; }, 60000));
    const QString stderr_text = QString::fromUtf8(shell.readAllStandardError());
    QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.exitCode(), 101);
    QVERIFY2(stderr_text.contains(QStringLiteral("unable to create thread with 8MiB stack")),
             qPrintable(stderr_text));
    QVERIFY(session_.x11().windows_titled(QStringLiteral("RUVIA")).isEmpty());
}

void FailedStartTest::unwritable_data_folder_does_not_stop_start_up() {
    // A file stands where the data folder should be: neither the marker nor the web profile
    // can be written there, and the shell still starts and shows its window.
    const QString data_dir = session_.app_data_dir();
    QDir().mkpath(QFileInfo(data_dir).path());
    QFile blocker(data_dir);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.write("nao e uma pasta");
    blocker.close();

    for (int start = 0; start < 2; ++start) {
        QString error;
        auto shell = session_.start_shell(&error);
        QVERIFY2(shell, qPrintable(error));
        QTRY_VERIFY2_WITH_TIMEOUT(session_.window_of(shell->pid()) &&
                                      session_.window_of(shell->pid())->mapped,
                                  qPrintable(shell->standard_error()), 60000);
        QCOMPARE(session_.window_of(shell->pid())->width, 1280);
        // Without a marker the enabling runs again at every start.
        QCOMPARE(QDir(session_.home().autostart_dir())
                     .entryList({QStringLiteral("*.desktop")}, QDir::Files)
                     .size(),
                 1);
        QVERIFY(QFileInfo(data_dir).isFile());
        QVERIFY2(session_.quit_from_tray(*shell, &error), qPrintable(error));
        QCOMPARE(shell->wait_for_exit(30000).value_or(-1), 0);
        QVERIFY(QFile::remove(session_.home().autostart_dir() + QLatin1Char('/') +
                              QDir(session_.home().autostart_dir())
                                  .entryList({QStringLiteral("*.desktop")})
                                  .value(0)));
    }
}

QTEST_GUILESS_MAIN(FailedStartTest)
#include "FailedStartTest.moc"
