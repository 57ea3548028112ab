// What the real shell keeps for the next start and what the page's own notifications do: a
// permission answer and a zoom remembered from the application data directory, the page's
// notification on the desktop (icon, click, close) and a damaged file, or a named pipe in its
// place, that is ignored.

#include "support/DesktopSession.h"
#include "support/DevToolsClient.h"
#include "support/HostileFiles.h"
#include "support/Wait.h"

#include <QDBusArgument>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace ruvia::test;

namespace {

QString server_origin() {
    const QUrl url(DesktopSession::server_base_url());
    return url.scheme() + QStringLiteral("://") + url.host();
}

} // namespace

class RememberedChoicesTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void remembered_answer_lets_the_page_notify();
    void zoom_change_survives_a_restart();
    void damaged_file_is_ignored_with_one_line();
    void named_pipe_in_its_place_holds_up_nothing();

  private:
    QString choices_path() const {
        return session_.app_data_dir() + QStringLiteral("/escolhas.json");
    }
    QJsonValue eval(const QString& expression) { return devtools_.value_of(expression); }
    void start() {
        QString error;
        shell_ = session_.start_shell(&error);
        QVERIFY2(shell_, qPrintable(error));
        devtools_.detach();
        QVERIFY2(devtools_.attach_to_page(session_.devtools_port(),
                                          DesktopSession::server_base_url(), &error, 60000),
                 qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(eval(QStringLiteral("document.readyState")).toString(),
                                  QStringLiteral("complete"), 30000);
    }
    void quit() {
        QString error;
        QVERIFY2(session_.quit_from_tray(*shell_, &error), qPrintable(error));
        QVERIFY(shell_->wait_for_exit(30000).has_value());
        shell_.reset();
    }
    /// Starts the shell over a choices file it cannot use: the window comes, nothing is
    /// remembered, and one line says so.
    void start_past_a_bad_file() {
        start();
        QTRY_VERIFY_WITH_TIMEOUT(main_window() && main_window()->mapped, 30000);
        QCOMPARE(zoom(), 1.0);
        const QStringList lines = shell_->standard_error().split(QLatin1Char('\n'));
        QCOMPARE(lines.filter(QStringLiteral("RUVIA: escolhas guardadas ignoradas")).size(), 1);
        quit();
    }
    std::optional<X11Window> main_window() { return session_.window_of(shell_->pid()); }
    double zoom() { return eval(QStringLiteral("window.devicePixelRatio")).toDouble(); }

    DesktopSession session_;
    std::unique_ptr<ShellProcess> shell_;
    DevToolsClient devtools_;
};

void RememberedChoicesTest::initTestCase() {
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    session_.server().set_response(
        QStringLiteral("/login"),
        HttpResponse::html(
            "<!doctype html><meta charset=utf-8><title>RUVIA</title><h1>Entrar</h1>"));
    // Answers given in an earlier run.
    QVERIFY(QDir().mkpath(session_.app_data_dir()));
    QFile file(choices_path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        QJsonDocument(
            QJsonObject{{QStringLiteral("zoom"), QJsonObject{{server_origin(), 1.5}}},
                        {QStringLiteral("permissions"),
                         QJsonObject{{server_origin(),
                                      QJsonObject{{QStringLiteral("notifications"), true}}}}}})
            .toJson());
    file.close();
    start();
}

void RememberedChoicesTest::remembered_answer_lets_the_page_notify() {
    QTRY_COMPARE_WITH_TIMEOUT(zoom(), 1.5, 10000);
    // No question: the answer of the earlier run holds.
    QCOMPARE(eval(QStringLiteral("Notification.requestPermission()")).toString(),
             QStringLiteral("granted"));
    const int before = session_.notifications().notify_calls().size();
    eval(QStringLiteral(
        "(() => { const c = document.createElement('canvas'); c.width = c.height = 40;"
        " const g = c.getContext('2d'); g.fillStyle = '#1877f2'; g.fillRect(0, 0, 40, 40);"
        " window.__clicks = 0;"
        " window.__note = new Notification('Reunião às 15h', { body: 'Sala <2>',"
        "   icon: c.toDataURL() });"
        " window.__note.onclick = () => { window.__clicks += 1; };"
        " return 1; })()"));
    QTRY_COMPARE_WITH_TIMEOUT(session_.notifications().notify_calls().size(), before + 1, 15000);
    const NotifyCall call = session_.notifications().notify_calls().last();
    QCOMPARE(call.summary, QStringLiteral("Reunião às 15h"));
    QVERIFY2(call.body == QStringLiteral("Sala <2>") ||
                 call.body == QStringLiteral("Sala &lt;2&gt;"),
             qPrintable(call.body));
    QVERIFY(call.hints.contains(QStringLiteral("image-data")));
    const QDBusArgument image =
        call.hints.value(QStringLiteral("image-data")).value<QDBusArgument>();
    int width = 0;
    int height = 0;
    image.beginStructure();
    image >> width >> height;
    image.endStructure();
    QCOMPARE(width, 40); // the page's icon, not the application's
    QCOMPARE(height, 40);

    // The click brings the hidden window back and reaches the page's onclick.
    const std::uint32_t id = main_window()->id;
    QVERIFY(session_.x11().request_close(id));
    QTRY_VERIFY_WITH_TIMEOUT(!session_.x11().window(id)->mapped, 15000);
    QString error;
    QVERIFY2(
        session_.notifications().invoke_action(uint(before + 1), QStringLiteral("default"), &error),
        qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(session_.x11().window(id)->mapped, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(eval(QStringLiteral("window.__clicks")).toInt(), 1, 15000);

    // The page's close() takes it off the desktop.
    eval(QStringLiteral("window.__note.close(); 1"));
    QTRY_VERIFY_WITH_TIMEOUT(session_.notifications().close_calls().contains(uint(before + 1)),
                             15000);
}

void RememberedChoicesTest::zoom_change_survives_a_restart() {
    const std::uint32_t id = main_window()->id;
    QVERIFY(session_.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                              QString::number(id), QStringLiteral("key"),
                              QStringLiteral("ctrl+minus")}));
    QTRY_COMPARE_WITH_TIMEOUT(zoom(), 1.25, 10000);
    quit();
    QFile file(choices_path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(saved.value(QStringLiteral("zoom")).toObject().value(server_origin()).toDouble(),
             1.25);
    QCOMPARE(saved.value(QStringLiteral("permissions"))
                 .toObject()
                 .value(server_origin())
                 .toObject()
                 .value(QStringLiteral("notifications")),
             QJsonValue(true));
    start();
    QTRY_COMPARE_WITH_TIMEOUT(zoom(), 1.25, 10000);
    quit();
}

void RememberedChoicesTest::damaged_file_is_ignored_with_one_line() {
    QFile file(choices_path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{\"zoom\": {\"https://app");
    file.close();
    start_past_a_bad_file();
}

// A named pipe (a local tamper, a sync tool's leftover) is not opened for reading: the start
// goes on to the server's page with one line.
void RememberedChoicesTest::named_pipe_in_its_place_holds_up_nothing() {
    QVERIFY(QFile::remove(choices_path()));
    QVERIFY(make_hostile_file(choices_path().toStdString(), "pipe", 0));
    start_past_a_bad_file();
}

QTEST_GUILESS_MAIN(RememberedChoicesTest)
#include "RememberedChoicesTest.moc"
