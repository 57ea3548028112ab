// The main window of the real shell: its title and size, the close button that only hides
// it, a second start that hands over and brings it back, and quitting from the tray.

#include "support/DesktopSession.h"
#include "support/DevToolsClient.h"
#include "support/Wait.h"

#include <QtTest>

using namespace ruvia::test;

class MainWindowTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void window_has_title_and_inner_size();
    void close_button_hides_and_process_stays();
    void second_start_exits_zero_and_shows_the_hidden_window();
    void quit_from_tray_exits_zero();

  private:
    std::uint32_t main_window();
    bool mapped(std::uint32_t id) {
        const auto w = session_.x11().window(id);
        return w && w->mapped;
    }

    DesktopSession session_;
    std::unique_ptr<ShellProcess> shell_;
    DevToolsClient devtools_;
};

std::uint32_t MainWindowTest::main_window() {
    const auto w = session_.window_of(shell_->pid());
    return w ? w->id : 0;
}

void MainWindowTest::initTestCase() {
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    session_.server().set_response(QStringLiteral("/"),
                                   HttpResponse::html("<!doctype html><title>RUVIA</title>ok"));
    session_.server().set_response(
        QStringLiteral("/login"),
        HttpResponse::html(
            "<!doctype html><html lang=pt><title>RUVIA</title>"
            "<h1 id=login>Entrar no RUVIA</h1><input name=user placeholder=Utilizador>"));
    shell_ = session_.start_shell(&error);
    QVERIFY2(shell_, qPrintable(error));
}

void MainWindowTest::window_has_title_and_inner_size() {
    QTRY_VERIFY2_WITH_TIMEOUT(session_.window_of(shell_->pid()) &&
                                  session_.window_of(shell_->pid())->mapped,
                              qPrintable(shell_->standard_error()), 60000);
    const X11Window w = *session_.window_of(shell_->pid());
    QCOMPARE(w.title, QStringLiteral("RUVIA"));
    QCOMPARE(w.width, 1280);
    QCOMPARE(w.height, 820);
    QCOMPARE(w.min_width, 900);
    QCOMPARE(w.min_height, 600);
    // Only one main window, and it is the shell's.
    int mapped = 0;
    for (const X11Window& other : session_.x11().windows_titled(QStringLiteral("RUVIA"))) {
        mapped += other.mapped ? 1 : 0;
    }
    QCOMPARE(mapped, 1);

    // The page the window ends up on, as the user sees it (for a person to look at).
    DevToolsClient devtools;
    QString error;
    QVERIFY2(devtools.attach_to_page(session_.devtools_port(), session_.server_base_url(), &error,
                                     30000),
             qPrintable(error));
    QVERIFY2(devtools.capture_screenshot(
                 DesktopSession::artifact_path(QStringLiteral("main-window-page.png")), &error),
             qPrintable(error));
    QVERIFY2(devtools.set_emulated_media(
                 {{QStringLiteral("prefers-color-scheme"), QStringLiteral("dark")}}, &error),
             qPrintable(error));
    const auto dark = devtools.evaluate(
        QStringLiteral("matchMedia('(prefers-color-scheme: dark)').matches"), &error);
    QVERIFY2(dark && dark->toBool(), qPrintable(error));
    devtools.capture_screenshot(
        DesktopSession::artifact_path(QStringLiteral("main-window-page-dark.png")), &error);
    devtools.set_emulated_media({}, &error);
    QVERIFY2(session_.screenshot(
                 DesktopSession::artifact_path(QStringLiteral("main-window-screen.png")), &error),
             qPrintable(error));
}

void MainWindowTest::close_button_hides_and_process_stays() {
    const std::uint32_t id = main_window();
    QVERIFY(id != 0);
    // A mark in the page shows later whether hiding and showing kept the page as it was.
    QString error;
    QVERIFY2(devtools_.attach_to_page(session_.devtools_port(), session_.server_base_url(), &error),
             qPrintable(error));
    QVERIFY2(devtools_.evaluate(QStringLiteral("window.__e2eMark = 'antes de fechar'"), &error),
             qPrintable(error));
    QVERIFY(session_.x11().request_close(id));
    QTRY_VERIFY_WITH_TIMEOUT(!mapped(id), 15000);
    // The close request is not an exit: the process keeps running with its window hidden.
    QVERIFY(!wait_until([&] { return !shell_->running(); }, 2000));
    QVERIFY(session_.x11().window(id).has_value());
    QVERIFY(!mapped(id));
    QVERIFY(!session_.tray_item_of(shell_->pid()).isEmpty());
}

void MainWindowTest::second_start_exits_zero_and_shows_the_hidden_window() {
    const std::uint32_t id = main_window();
    QVERIFY(id != 0);
    QVERIFY(!mapped(id));

    QString error;
    auto second =
        session_.start_shell(&error, {QStringLiteral("--qualquer"), QStringLiteral("argumento")});
    QVERIFY2(second, qPrintable(error));
    const qint64 second_pid = second->pid();
    // Watch the second process for its whole life: it must never show a window or a tray icon.
    bool showed_something = false;
    wait_until(
        [&] {
            showed_something = showed_something || session_.window_of(second_pid).has_value() ||
                               !session_.tray_item_of(second_pid).isEmpty();
            return !second->running();
        },
        60000);
    const auto status = second->wait_for_exit(1000);
    QVERIFY2(status.has_value(), qPrintable(second->standard_error()));
    QCOMPARE(*status, 0);
    QVERIFY(!showed_something);

    QTRY_VERIFY_WITH_TIMEOUT(mapped(id), 15000);
    QVERIFY(shell_->running());
    const X11Window w = *session_.x11().window(id);
    QCOMPARE(w.width, 1280);
    QCOMPARE(w.height, 820);
    const auto mark = devtools_.evaluate(QStringLiteral("window.__e2eMark"), &error);
    QVERIFY2(mark && mark->toString() == QStringLiteral("antes de fechar"), qPrintable(error));
    session_.screenshot(
        DesktopSession::artifact_path(QStringLiteral("main-window-shown-again.png")), &error);
}

void MainWindowTest::quit_from_tray_exits_zero() {
    QString error;
    QVERIFY2(session_.quit_from_tray(*shell_, &error), qPrintable(error));
    const auto status = shell_->wait_for_exit(30000);
    QVERIFY2(status.has_value(), qPrintable(shell_->standard_error()));
    QCOMPARE(*status, 0);
}

QTEST_GUILESS_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
