// The real shell as a screen reader reads it: an AT-SPI bus with the screen-reader flags raised,
// the tree read by the same library assistive technology uses. The start page (heading, image,
// retry button), the main window, the sign-in dialog and the lost-connection notice.

#include "support/AccessibilityBus.h"
#include "support/DesktopSession.h"
#include "support/DevToolsClient.h"
#include "support/Wait.h"

#include <QFile>
#include <QtTest>

using namespace ruvia::test;

namespace {

// Runs the shell in a desktop session against a local HTTPS server and reads its accessibility
// tree in three situations: server away at start, sign-in requested, connection lost later. Each
// test brings about its situation, polls until a telling node appears, saves the tree as an
// artifact and then checks roles, names, nesting and states. One shell process serves all three,
// so each test starts from the state the one before it left. The names are matched exactly against
// the Portuguese texts, so a changed wording must be changed here too.
const QString connection_text = QStringLiteral(
    "Verifique a ligação à internet. O programa volta a tentar sozinho dentro de momentos.");

} // namespace

class AccessibilityTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    // Qt Test runs the slots in the order declared, and the order matters. This one needs the
    // server still closed; the next reopens it and attaches devtools_; the last uses that
    // attachment to navigate after closing the server again.
    void start_page_reads_as_a_page_in_a_window();
    void sign_in_dialog_names_its_fields_and_buttons();
    void lost_connection_notice_is_read();
    void cleanupTestCase();

  private:
    // A failed read becomes an empty tree and its error text is dropped, so that polling simply
    // tries again while the shell is still coming up.
    AccessibleTree tree() {
        QString error;
        std::optional<AccessibleTree> t = a11y_.tree_of(shell_->pid(), &error);
        return t ? *t : AccessibleTree();
    }
    /// Waits until the tree holds a node of that role and name; the last tree read.
    AccessibleTree tree_with(const QString& role, const QString& name) {
        AccessibleTree last;
        wait_until(
            [&] {
                last = tree();
                return last.find(role, name).has_value();
            },
            60000);
        return last;
    }
    // Called before the checks, so the tree is on disk even when one of them fails. A file that
    // can't be opened is passed over and doesn't fail the test.
    void keep(const AccessibleTree& t, const QString& file) {
        QFile out(DesktopSession::artifact_path(file));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            out.write(t.text().toUtf8());
        }
    }
    bool xdotool(const QStringList& args) { return session_.xdotool(args); }
    // A page without the element gives an empty string, not a script error, so the polling
    // comparisons can run while a page is still loading.
    QString page_text() {
        return devtools_
            .value_of(QStringLiteral("document.getElementById('page')?.textContent || ''"))
            .toString();
    }

    // Members are destroyed in reverse order, so the shell goes before the accessibility bus and
    // the session it was started in.
    DesktopSession session_;
    AccessibilityBus a11y_;
    // Null until initTestCase has started the shell; the test slots run only if that succeeded.
    std::unique_ptr<ShellProcess> shell_;
    DevToolsClient devtools_;
    // Remembered from before the server is closed, so that it can come back at the address the
    // shell already uses.
    quint16 port_ = 0;
};

void AccessibilityTest::initTestCase() {
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    HttpsServer& server = session_.server();
    server.set_response(QStringLiteral("/login"),
                        HttpResponse::html("<!doctype html><title>RUVIA</title><h1 id=page>"
                                           "Entrar</h1>"));
    // Answers every request with a Basic challenge, which makes the shell ask for credentials. The
    // body is what the page shows once the dialog is cancelled.
    server.set_handler(QStringLiteral("/secure"), [](const HttpRequest&) {
        return HttpResponse::html("<!doctype html><title>RUVIA</title><h1 id=page>negado</h1>", 401)
            .with_header("WWW-Authenticate", "Basic realm=\"Intranet RUVIA\"");
    });
    // The start page first finds the server away: it shows its offline notice.
    port_ = server.port();
    server.close();
    // Started ahead of the shell, on the session's own bus and display, so that it is already
    // there when the shell launches.
    QVERIFY2(a11y_.start(session_.bus().address(), session_.bus().connection(),
                         session_.xvfb().display(), &error),
             qPrintable(error));
    shell_ = session_.start_shell(&error);
    QVERIFY2(shell_, qPrintable(error));
}

void AccessibilityTest::start_page_reads_as_a_page_in_a_window() {
    // The retry button belongs to the offline notice, so waiting for it also waits for the notice.
    const AccessibleTree t = tree_with(QStringLiteral("button"), QStringLiteral("Tentar de novo"));
    keep(t, QStringLiteral("accessibility-start-page.txt"));
    // Has to precede first(), which must not be called on an empty list.
    QVERIFY2(!t.nodes.isEmpty(), "the shell is not on the accessibility bus");
    const QString dump = t.text();
    QCOMPARE(t.nodes.first().role, QStringLiteral("application"));
    QCOMPARE(t.nodes.first().name, QStringLiteral("RUVIA"));
    // The main window is a window with the product's name, and the only one the user can reach:
    // the engine's offscreen drawing surface is not in the tree.
    const auto window = t.find(QStringLiteral("frame"), QStringLiteral("RUVIA"));
    // The application node is the root at depth 0, so depth 1 means a top-level window directly
    // below it.
    QVERIFY2(window && t.nodes[*window].depth == 1, qPrintable(dump));
    QVERIFY2(!t.any_named(QStringLiteral("Offscreen")), qPrintable(dump));
    int windows = 0;
    for (const AccessibleNode& node : t.nodes) {
        // Counts the nodes at depth 1 whatever their role, so an extra top-level object fails even
        // if it isn't a frame.
        windows += node.depth == 1 ? 1 : 0;
    }
    QVERIFY2(windows == 1, qPrintable(dump));
    // The page's content, inside that window.
    QVERIFY2(t.has_below(*window, QStringLiteral("document web"), QStringLiteral("RUVIA")),
             qPrintable(dump));
    QVERIFY2(t.has_below(*window, QStringLiteral("heading"), QStringLiteral("RUVIA")),
             qPrintable(dump));
    QVERIFY2(t.has_below(*window, QStringLiteral("image"), QStringLiteral("RUVIA a abrir")),
             qPrintable(dump));
    QVERIFY2(t.has_below(*window, QStringLiteral("label"), QStringLiteral("Sem ligação ao RUVIA")),
             qPrintable(dump));
    const auto retry = t.find(QStringLiteral("button"), QStringLiteral("Tentar de novo"));
    // Focusable means that the button can be reached with the keyboard, not just read out.
    QVERIFY2(t.nodes[*retry].states.contains(QStringLiteral("focusable")), qPrintable(dump));
}

void AccessibilityTest::sign_in_dialog_names_its_fields_and_buttons() {
    HttpsServer& server = session_.server();
    // Same port as before: the shell is still trying the old address.
    QVERIFY(server.listen(session_.certificates().server_certificate(),
                          session_.certificates().server_private_key(), port_));
    QString error;
    QVERIFY2(devtools_.attach_to_page(session_.devtools_port(), QString(), &error, 60000),
             qPrintable(error));
    // Nobody presses the retry button here; the shell has to reach the login page by itself.
    QTRY_COMPARE_WITH_TIMEOUT(page_text(), QStringLiteral("Entrar"), 60000);
    // Assigning location.href starts the navigation; the final 1 makes the script's result a plain
    // number instead of the address.
    devtools_.value_of(QStringLiteral("location.href = '%1'; 1")
                           .arg(DesktopSession::server_url(QStringLiteral("/secure"))));
    const AccessibleTree t = tree_with(QStringLiteral("dialog"), QStringLiteral("Iniciar sessão"));
    keep(t, QStringLiteral("accessibility-sign-in.txt"));
    const QString dump = t.text();
    const auto dialog = t.find(QStringLiteral("dialog"), QStringLiteral("Iniciar sessão"));
    // Must hold before the dialog is dereferenced to search below it.
    QVERIFY2(dialog, qPrintable(dump));
    const auto user =
        t.find(QStringLiteral("text"), QStringLiteral("Nome de utilizador:"), *dialog);
    QVERIFY2(user, qPrintable(dump));
    // The keyboard is in the first field as soon as the dialog opens.
    QVERIFY2(t.nodes[*user].states.contains(QStringLiteral("focused")), qPrintable(dump));
    QVERIFY2(
        t.has_below(*dialog, QStringLiteral("password text"), QStringLiteral("Palavra-passe:")),
        qPrintable(dump));
    QVERIFY2(t.has_below(*dialog, QStringLiteral("button"), QStringLiteral("Iniciar sessão")),
             qPrintable(dump));
    QVERIFY2(t.has_below(*dialog, QStringLiteral("button"), QStringLiteral("Cancelar")),
             qPrintable(dump));

    const auto window = session_.window_of(shell_->pid(), QStringLiteral("Iniciar sessão"));
    QVERIFY(window);
    // Key events without a target go to the window that has the focus, and --sync waits until the
    // focus has really moved. Without it, Escape could arrive elsewhere.
    QVERIFY(xdotool(
        {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window->id)}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    // Cancelling lets the body of the 401 answer through. It also clears the dialog away before
    // the next test navigates.
    QTRY_COMPARE_WITH_TIMEOUT(page_text(), QStringLiteral("negado"), 30000);
}

void AccessibilityTest::lost_connection_notice_is_read() {
    // With the server gone, the navigation below fails on the connection itself, so /feed needs no
    // handler.
    session_.server().close();
    devtools_.value_of(QStringLiteral("location.href = '%1'; 1")
                           .arg(DesktopSession::server_url(QStringLiteral("/feed"))));
    // Waits for the longer explanation; the heading and the retry button are then looked up in
    // that same tree.
    const AccessibleTree t = tree_with(QStringLiteral("label"), connection_text);
    keep(t, QStringLiteral("accessibility-lost-connection.txt"));
    const QString dump = t.text();
    const auto window = t.find(QStringLiteral("frame"), QStringLiteral("RUVIA"));
    QVERIFY2(window, qPrintable(dump));
    QVERIFY2(t.has_below(*window, QStringLiteral("label"), QStringLiteral("Sem ligação ao RUVIA")),
             qPrintable(dump));
    QVERIFY2(t.has_below(*window, QStringLiteral("label"), connection_text), qPrintable(dump));
    const auto retry = t.find(QStringLiteral("button"), QStringLiteral("Tentar de novo"));
    QVERIFY2(retry && t.nodes[*retry].states.contains(QStringLiteral("focusable")),
             qPrintable(dump));
}

void AccessibilityTest::cleanupTestCase() {
    // The shell is missing if initTestCase failed before starting it. Otherwise it is asked to
    // quit and given up to 30 seconds to exit before its accessibility bus is stopped.
    if (shell_) {
        QString error;
        session_.quit_from_tray(*shell_, &error);
        shell_->wait_for_exit(30000);
    }
    a11y_.stop();
}

// The test process opens no window of its own; the user interface under test lives in the shell's
// process.
QTEST_GUILESS_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
