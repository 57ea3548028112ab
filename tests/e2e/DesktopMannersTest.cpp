// The real shell on desktops that differ from the usual one: a screen smaller than the window
// (a high display scale), no tray host (GNOME without its extension), until one appears, and
// no data folder at all.

#include "support/DesktopSession.h"
#include "support/Wait.h"
#include "support/XEmbedTrayHost.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <unistd.h>

using namespace ruvia::test;

class DesktopMannersTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void first_size_fits_a_small_screen();
    void without_a_tray_closing_minimises_until_a_tray_appears();
    void without_a_data_folder_the_shell_still_starts();

  private:
    static void serve_login(DesktopSession& session) {
        session.server().set_response(QStringLiteral("/"), HttpResponse::html("ok"));
        session.server().set_response(QStringLiteral("/login"),
                                      HttpResponse::html("<title>RUVIA</title>login"));
    }
    /// The session started on options with the login served, and the shell on it once its
    /// window is mapped: the shell, or null with error set.
    static std::unique_ptr<ShellProcess>
    start_shown(DesktopSession& session, const DesktopSessionOptions& options, QString* error) {
        if (!session.start(error, options)) {
            return nullptr;
        }
        serve_login(session);
        auto shell = session.start_shell(error);
        if (!shell) {
            return nullptr;
        }
        const qint64 pid = shell->pid();
        if (!wait_until([&] { return session.window_of(pid) && session.window_of(pid)->mapped; },
                        60000)) {
            *error =
                QStringLiteral("the shell's window was not mapped: ") + shell->standard_error();
            return nullptr;
        }
        return shell;
    }
};

void DesktopMannersTest::first_size_fits_a_small_screen() {
    DesktopSession session;
    DesktopSessionOptions options;
    options.screen = QStringLiteral("1024x600x24");
    QString error;
    auto shell = start_shown(session, options, &error);
    QVERIFY2(shell, qPrintable(error));
    const X11Window w = *session.window_of(shell->pid());
    QCOMPARE(w.width, 1024);
    QCOMPARE(w.height, 600);
    QVERIFY(w.min_width <= 1024 && w.min_height <= 600);
    QTest::qWait(1500); // the start page has painted
    QVERIFY2(session.screenshot(DesktopSession::artifact_path(QStringLiteral("small-screen.png")),
                                &error),
             qPrintable(error));
    QVERIFY2(session.quit_from_tray(*shell, &error), qPrintable(error));
    QCOMPARE(shell->wait_for_exit(30000).value_or(-1), 0);
}

void DesktopMannersTest::without_a_tray_closing_minimises_until_a_tray_appears() {
    DesktopSession session;
    DesktopSessionOptions options;
    options.tray_host = false;
    QString error;
    auto shell = start_shown(session, options, &error);
    QVERIFY2(shell, qPrintable(error));
    const std::uint32_t id = session.window_of(shell->pid())->id;
    const QString why = QStringLiteral("RUVIA: sem área de notificação para o ícone: fechar a "
                                       "janela minimiza-a, em vez de a esconder\n");

    // Minimised, not hidden: with no window manager here the window stays on the screen.
    QVERIFY(session.x11().request_close(id));
    QTRY_VERIFY_WITH_TIMEOUT(shell->standard_error().contains(why), 15000);
    QVERIFY(!wait_until([&] { return !session.x11().window(id)->mapped; }, 2000));
    QVERIFY(shell->running());
    QCOMPARE(shell->standard_error().count(why), 1);

    // A tray appears (an XEmbed tray here): the icon goes into it and closing hides again.
    XEmbedTrayHost tray;
    QVERIFY2(tray.start(session.xvfb().display(), session.x11(), &error), qPrintable(error));
    QTest::qWait(1000); // the shell's icon has docked
    QVERIFY(session.x11().request_close(id));
    QTRY_VERIFY_WITH_TIMEOUT(!session.x11().window(id)->mapped, 15000);
    QCOMPARE(shell->standard_error().count(why), 1);
    QVERIFY(shell->running());
    shell->stop();
}

void DesktopMannersTest::without_a_data_folder_the_shell_still_starts() {
    if (::getuid() != 0) {
        QSKIP("needs root to run the shell as a user the password database does not know");
    }
    DesktopSession session;
    QString error;
    QVERIFY2(session.start(&error), qPrintable(error));
    serve_login(session);
    // No HOME, no XDG folders, and a user with no entry in the password database: nothing
    // names a home folder, so there is no data folder.
    QProcessEnvironment env = session.shell_environment(0);
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        env.remove(QString::fromLatin1(name));
    const QString cwd = QDir::tempPath();
    QProcess shell;
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(cwd);
    shell.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=54321"), QStringLiteral("--regid=54321"),
                 QStringLiteral("--clear-groups"), shell_executable()});
    QVERIFY(shell.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(session.window_of(shell.processId()) &&
                                 session.window_of(shell.processId())->mapped,
                             60000);
    QCOMPARE(shell.state(), QProcess::Running);
    QTest::qWait(2000);
    shell.terminate();
    QVERIFY(shell.waitForFinished(15000));
    const QString err = QString::fromUtf8(shell.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("RUVIA: sem pasta de dados (")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("nada do que as páginas guardam fica no disco")),
             qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("erro ao arrancar")), qPrintable(err));
}

QTEST_GUILESS_MAIN(DesktopMannersTest)
#include "DesktopMannersTest.moc"
