// The web view as users expect it, with the real engine under a private Xvfb and a loopback
// server: downloads, printing, permission questions, zoom and keys, find in page, full screen,
// recovery from a dead renderer. 127.0.0.1 stands for the shell's own origin, localhost for a
// foreign one.
#include "FakeFacilities.h"
#include "LoopbackHttpServer.h"
#include "PageScript.h"
#include "PlatformTestEnvironment.h"
#include "platform/qt/DownloadBar.h"
#include "platform/qt/Downloads.h"
#include "platform/qt/FindBar.h"
#include "platform/qt/LocalSchemeHandler.h"
#include "platform/qt/PermissionPrompts.h"
#include "platform/qt/PrintSupport.h"
#include "platform/qt/QtApp.h"
#include "platform/qt/QtBuilder.h"
#include "platform/qt/QtWindow.h"
#include "platform/qt/RememberedChoices.h"
#include "platform/qt/RendererRecovery.h"
#include "platform/qt/ScreenPicker.h"
#include "platform/qt/WebPage.h"
#include "platform/qt/WindowWidget.h"
#include "platform/qt/ZoomMemory.h"
#include "shell/StderrCapture.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWheelEvent>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace ruvia;
using namespace ruvia::platform;

namespace {

std::atomic<quint16> server_port{0};

class RecordingNotifications final : public Notifications {
  public:
    Status show(const Notification& notification) override {
        std::lock_guard lock(mutex);
        shown.push_back(notification);
        return Status::success();
    }
    void add_activation_handler(std::function<void()>) override {}

    std::mutex mutex;
    std::vector<Notification> shown;
};
RecordingNotifications* notifications = nullptr;

PlatformContext test_context() {
    PlatformContext context;
    context.app_identifier = "example.ruvia.webview.test";
    context.product_name = "RUVIA";
    context.content = [](std::string_view path) -> std::optional<Content> {
        if (path == "/index.html") {
            return Content{"text/html", "<!doctype html><title>local</title>"};
        }
        return std::nullopt;
    };
    context.is_own_origin = [](const std::string& url) {
        const std::string own = "http://127.0.0.1:" + std::to_string(server_port.load()) + "/";
        return url.rfind(own, 0) == 0 || url.rfind("ruvia:", 0) == 0;
    };
    return context;
}

QString S(const char* text) {
    return QString::fromUtf8(text);
}

QString screenshot_path(const QString& name) {
    const QString dir = qEnvironmentVariable("RUVIA_BINARY_DIR", QDir::tempPath()) +
                        QStringLiteral("/webview-screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

} // namespace

class TestWebView final : public QObject {
    Q_OBJECT
  public:
    explicit TestWebView(Application& application) : app_(application.handle()) {}

  private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void download_from_own_page_gets_a_unique_name();
    void download_from_a_foreign_frame_writes_nothing();
    void download_names_fit_and_failures_say_so();
    void print_request_prints_the_page();
    void cancelled_print_dialog_prints_nothing();
    void camera_request_from_own_page_is_asked_once();
    void camera_request_from_a_foreign_frame_is_refused_unasked();
    void permission_question_is_a_message_box();
    void zoom_keys_data();
    void zoom_keys();
    void ctrl_wheel_zooms();
    void zoom_is_kept_for_the_origin();
    void find_bar_finds_in_the_page();
    void full_screen_for_own_page_and_back();
    void full_screen_from_a_foreign_frame_is_refused();
    void history_and_reload_keys();
    void misspelt_word_gets_portuguese_suggestions();
    void context_menu_fits_a_single_site_client_data();
    void context_menu_fits_a_single_site_client();
    void open_link_from_the_menu_is_a_new_window_request();
    void screen_sharing_is_asked_every_time_and_names_the_origin();
    void screen_sharing_is_chosen_from_screens_and_windows();
    void dead_renderer_is_followed_by_a_reload_data();
    void dead_renderer_is_followed_by_a_reload();

  private:
    WindowWidget* open(const std::string& label, const QByteArray& url);
    WindowWidget* open_active(const std::string& label, const QByteArray& url);
    /// Right-clicks the middle of the element with id in w; the menu that opened, or null.
    QMenu* right_click(WindowWidget* w, const QString& id);
    QWebEngineProfile* profile() const { return std::static_pointer_cast<QtApp>(app_)->profile(); }
    static QByteArray foreign(const QByteArray& path) {
        return "http://localhost:" + QByteArray::number(server_port.load()) + path;
    }
    static QStringList downloaded() {
        return QDir(Downloads::download_folder()).entryList(QDir::Files | QDir::Hidden);
    }

    AppHandle app_;
    test::LoopbackHttpServer server_;
    std::vector<QPointer<WindowWidget>> opened_;
};

void TestWebView::initTestCase() {
    QVERIFY(server_.start());
    server_port = server_.serverPort();
    const QByteArray file = "linha 1\nlinha 2\n";
    server_.route("/file", {200,
                            "application/octet-stream",
                            file,
                            {{"Content-Disposition", "attachment; filename=\"relatorio.txt\""}}});
    server_.route("/other-file",
                  {200,
                   "application/octet-stream",
                   "estrangeiro",
                   {{"Content-Disposition", "attachment; filename=\"estrangeiro.txt\""}}});
    // 150 CJK characters and ".txt": 454 bytes of UTF-8.
    server_.route("/long-file",
                  {200,
                   "application/octet-stream",
                   file,
                   {{"Content-Disposition", "attachment; filename*=UTF-8''" +
                                                QByteArray("%E6%BC%A2").repeated(150) + ".txt"}}});
    server_.route(
        "/downloads",
        {200, "text/html", "<!doctype html><a id=\"a\" href=\"/file\" download>f</a>", {}});
    server_.route("/foreign-download-frame",
                  {200,
                   "text/html",
                   "<!doctype html><a id=\"a\" href=\"/other-file\" download>f</a>"
                   "<script>document.getElementById('a').click();"
                   "parent.postMessage('clicked', '*');</script>",
                   {}});
    server_.route("/foreign-download",
                  {200,
                   "text/html",
                   "<!doctype html><script>window.addEventListener('message', "
                   "m => { window.__frame = m.data; });</script><iframe src=\"" +
                       foreign("/foreign-download-frame") + "\"></iframe>",
                   {}});
    server_.route("/plain", {200,
                             "text/html",
                             "<!doctype html><title>plain</title><p>Olá, mundo. Uma página simples."
                             "</p>",
                             {}});
    server_.route("/spelling", {200,
                                "text/html",
                                "<!doctype html><meta charset=\"utf-8\"><html lang=\"pt-PT\">"
                                "<div id=\"e\" contenteditable spellcheck=\"true\" "
                                "style=\"font-size:32px\">Uma cadeirra na sala</div></html>",
                                {}});
    server_.route(
        "/foreign-full-screen",
        {200,
         "text/html",
         "<!doctype html><style>iframe{position:fixed;left:0;top:0;width:100%;height:100%;"
         "border:0}</style><iframe allow=\"fullscreen\" src=\"" +
             foreign("/full-screen") + "\"></iframe>",
         {}});
    server_.route("/second", {200, "text/html", "<!doctype html><title>second</title>", {}});
    server_.route("/find", {200,
                            "text/html",
                            "<!doctype html><meta charset=\"utf-8\"><title>find</title>"
                            "<p>Uma maçã, duas maçãs e outra maçã no cesto.</p>",
                            {}});
    server_.route("/camera", {200, "text/html", "<!doctype html><title>camera</title>", {}});
    server_.route("/menu",
                  {200,
                   "text/html",
                   "<!doctype html><meta charset=\"utf-8\"><title>menu</title>"
                   "<p id=\"text\" style=\"font-size:40px\">Texto simples</p>"
                   "<p><a id=\"link\" href=\"/plain\" style=\"font-size:40px\">Ligação</a></p>"
                   "<img id=\"image\" width=\"60\" height=\"60\" src=\"data:image/png;base64,"
                   "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9"
                   "awAAAABJRU5ErkJggg==\"><br>"
                   "<textarea id=\"field\" rows=\"3\">escrito</textarea>",
                   {}});
    server_.route("/camera-frame",
                  {200,
                   "text/html",
                   "<!doctype html><script>navigator.mediaDevices.getUserMedia({video: true})"
                   ".then(() => parent.postMessage('ok', '*'),"
                   " e => parent.postMessage(e.name, '*'));</script>",
                   {}});
    server_.route(
        "/foreign-camera",
        {200,
         "text/html",
         "<!doctype html><script>window.addEventListener('message', "
         "m => { window.__frame = m.data; });</script><iframe allow=\"camera; microphone\" "
         "src=\"" +
             foreign("/camera-frame") + "\"></iframe>",
         {}});
    server_.route("/full-screen",
                  {200,
                   "text/html",
                   "<!doctype html><style>button{position:fixed;left:0;top:0;width:100%;"
                   "height:100%}</style><button id=\"b\" "
                   "onclick=\"document.documentElement.requestFullscreen()\">b</button>",
                   {}});
}

void TestWebView::cleanup() {
    for (const QPointer<WindowWidget>& w : opened_) {
        if (w) {
            w->close();
        }
    }
    opened_.clear();
    // The zoom of the server's origin is remembered; every test starts at 100 %.
    if (auto* choices = profile()->findChild<RememberedChoices*>()) {
        choices->set_zoom(QUrl(QString::fromUtf8(server_.url("/"))), 1.0);
    }
    QTest::qWait(0);
}

WindowWidget* TestWebView::open(const std::string& label, const QByteArray& url) {
    WindowSpec spec;
    spec.label = label;
    spec.url = url.toStdString();
    spec.title = "RUVIA";
    spec.width = 800;
    spec.height = 600;
    auto created = app_->create_window(spec);
    if (!created) {
        qWarning("create_window: %s", created.error().text.c_str());
        return nullptr;
    }
    auto* widget = dynamic_cast<QtWindow*>(created->get())->widget();
    opened_.emplace_back(widget);
    QSignalSpy finished(widget->page(), &QWebEnginePage::loadFinished);
    if (!finished.wait(20000) || !finished.first().first().toBool()) {
        return nullptr;
    }
    return widget;
}

WindowWidget* TestWebView::open_active(const std::string& label, const QByteArray& url) {
    WindowWidget* w = open(label, url);
    if (!w) {
        return nullptr;
    }
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w)) {
        qWarning("the window did not become active");
        return nullptr;
    }
    QDeadlineTimer deadline(10000);
    while (!w->view()->focusProxy() && !deadline.hasExpired()) {
        QTest::qWait(20);
    }
    if (!w->view()->focusProxy()) {
        return nullptr;
    }
    w->view()->setFocus();
    return w;
}

void TestWebView::download_from_own_page_gets_a_unique_name() {
    QDir(Downloads::download_folder()).removeRecursively();
    const QString folder = Downloads::download_folder();
    // A file of that name is already there and must stay as it is.
    {
        QFile existing(QDir(folder).filePath(QStringLiteral("relatorio.txt")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("mine");
    }
    WindowWidget* w = open("downloads", server_.url("/downloads"));
    QVERIFY(w);
    auto* downloads = profile()->findChild<Downloads*>();
    QVERIFY(downloads);
    QStringList opened_folders;
    downloads->set_folder_opener([&](const QString& f) { opened_folders << f; });
    auto* bar = w->findChild<DownloadBar*>();
    QVERIFY(bar);

    for (int round = 1; round <= 2; ++round) {
        // Seen right after the shell has taken the request: the window shows the download.
        QString shown_line;
        // The connection ends with the round, also when a check below returns early.
        QObject round_scope;
        connect(profile(), &QWebEngineProfile::downloadRequested, &round_scope, [&] {
            if (bar->isVisibleTo(w)) {
                if (auto* label = bar->findChild<QLabel*>()) {
                    shown_line = label->text();
                }
            }
        });
        QSignalSpy requested(profile(), &QWebEngineProfile::downloadRequested);
        test::evaluate(w->page(), QStringLiteral("document.getElementById('a').click()"));
        // The script's own wait may already have let the request in.
        QTRY_VERIFY_WITH_TIMEOUT(!requested.isEmpty(), 30000);
        auto* request = requested.first().first().value<QWebEngineDownloadRequest*>();
        QVERIFY(request);
        QVERIFY2(
            shown_line.startsWith(QStringLiteral("A transferir «relatorio (%1).txt»…").arg(round)),
            qPrintable(shown_line));
        QTRY_VERIFY_WITH_TIMEOUT(request->isFinished(), 10000);
        QCOMPARE(request->state(), QWebEngineDownloadRequest::DownloadCompleted);
        const QString expected = QStringLiteral("relatorio (%1).txt").arg(round);
        QCOMPARE(request->downloadFileName(), expected);
        QFile saved(QDir(folder).filePath(expected));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("linha 1\nlinha 2\n"));
        QTRY_VERIFY(!bar->isVisibleTo(w));
    }
    QFile existing(QDir(folder).filePath(QStringLiteral("relatorio.txt")));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("mine"));

    // One notification per finished download; its click opens the folder.
    std::vector<Notification> shown;
    {
        std::lock_guard lock(notifications->mutex);
        shown = notifications->shown;
        notifications->shown.clear();
    }
    QCOMPARE(shown.size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(shown[1].title), S("Transferência concluída"));
    QCOMPARE(QString::fromStdString(shown[1].body.value_or("")), S("relatorio (2).txt"));
    QVERIFY(shown[1].on_activate);
    std::thread(shown[1].on_activate).join(); // the facility calls it on its worker
    QTRY_COMPARE(opened_folders, QStringList{folder});
}

void TestWebView::download_from_a_foreign_frame_writes_nothing() {
    QDir(Downloads::download_folder()).removeRecursively();
    QSignalSpy requested(profile(), &QWebEngineProfile::downloadRequested);
    WindowWidget* w = open("foreign-download", server_.url("/foreign-download"));
    QVERIFY(w);
    QTRY_COMPARE_WITH_TIMEOUT(
        test::evaluate(w->page(), QStringLiteral("window.__frame || ''")).toString(),
        QStringLiteral("clicked"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(requested.size(), 1, 10000);
    auto* request = requested.first().first().value<QWebEngineDownloadRequest*>();
    QVERIFY(request);
    QCOMPARE(request->url().host(), QStringLiteral("localhost"));
    QCOMPARE(request->state(), QWebEngineDownloadRequest::DownloadCancelled);
    // A download of our own that ends after the refused one proves the folder stayed empty.
    test::evaluate(w->page(), QStringLiteral("location.href = '/file'"));
    QTRY_COMPARE_WITH_TIMEOUT(requested.size(), 2, 10000);
    auto* own = requested.last().first().value<QWebEngineDownloadRequest*>();
    QTRY_VERIFY_WITH_TIMEOUT(own->isFinished(), 10000);
    QCOMPARE(downloaded(), QStringList{QStringLiteral("relatorio.txt")});
    std::lock_guard lock(notifications->mutex);
    notifications->shown.clear();
}

// A name over 255 bytes is saved cut to fit; a download that cannot be saved (the engine fails
// to write it, or the Downloads folder is a file) says so in the notice and one line.
void TestWebView::download_names_fit_and_failures_say_so() {
    QDir(Downloads::download_folder()).removeRecursively();
    const QString folder = Downloads::download_folder();
    WindowWidget* w = open("download-names", server_.url("/downloads"));
    QVERIFY(w);
    QSignalSpy requested(profile(), &QWebEngineProfile::downloadRequested);
    const auto download = [&](const char* path) -> QWebEngineDownloadRequest* {
        const qsizetype before = requested.size();
        test::evaluate(w->page(), QStringLiteral("location.href = '%1'").arg(S(path)));
        if (!QTest::qWaitFor([&] { return requested.size() > before; }, 30000)) {
            return nullptr;
        }
        auto* request = requested.last().first().value<QWebEngineDownloadRequest*>();
        return QTest::qWaitFor([&] { return request->isFinished(); }, 10000) ? request : nullptr;
    };
    const auto failure_told = [&](const std::string& lines, const QString& name) {
        std::lock_guard lock(notifications->mutex);
        const bool told = notifications->shown.size() == 1 &&
                          notifications->shown[0].title == "A transferência falhou" &&
                          notifications->shown[0].body == name.toStdString() &&
                          QString::fromStdString(lines).count(S("RUVIA: a transferência falhou (") +
                                                              name + S("): ")) == 1;
        notifications->shown.clear();
        return told;
    };

    QWebEngineDownloadRequest* request = download("/long-file");
    QVERIFY(request);
    QCOMPARE(request->state(), QWebEngineDownloadRequest::DownloadCompleted);
    const QString cut = S("漢").repeated(80) + S(".txt");
    QCOMPARE(downloaded(), QStringList{cut});
    {
        std::lock_guard lock(notifications->mutex);
        notifications->shown.clear();
    }

    {
        // A folder takes the name between the shell's choice and the engine's last step.
        QObject scope;
        connect(profile(), &QWebEngineProfile::downloadRequested, &scope,
                [](QWebEngineDownloadRequest* r) {
                    QDir(r->downloadDirectory()).mkdir(r->downloadFileName());
                });
        test::StderrCapture captured;
        request = download("/file");
        QVERIFY(request);
        QCOMPARE(request->state(), QWebEngineDownloadRequest::DownloadCancelled);
        QVERIFY(failure_told(captured.text(), S("relatorio.txt")));
    }

    // The engine removes what it wrote of the failed download in its own time.
    QTRY_VERIFY(QDir(folder).removeRecursively());
    {
        QFile in_the_way(folder);
        QVERIFY(in_the_way.open(QIODevice::WriteOnly));
    }
    test::StderrCapture captured;
    request = download("/file");
    QVERIFY(QFile::remove(folder));
    QVERIFY(request);
    QCOMPARE(request->state(), QWebEngineDownloadRequest::DownloadCancelled);
    QVERIFY(failure_told(captured.text(), S("relatorio.txt")));
}

void TestWebView::print_request_prints_the_page() {
    WindowWidget* w = open("print", server_.url("/plain"));
    QVERIFY(w);
    auto* printing = w->findChild<PrintSupport*>();
    QVERIFY(printing);
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("página.pdf"));
    int asked = 0;
    printing->set_printer_chooser([&](QWidget* parent, QPrinter& printer) {
        ++asked;
        if (parent != w) {
            return false;
        }
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    QSignalSpy printed(printing, &PrintSupport::printed);
    test::evaluate(w->page(), QStringLiteral("window.print(); 1"));
    QTRY_VERIFY_WITH_TIMEOUT(!printed.isEmpty(), 20000);
    QCOMPARE(asked, 1);
    QCOMPARE(printed.first().first().toBool(), true);
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.size() > 100);
    QCOMPARE(file.read(5), QByteArray("%PDF-"));
}

void TestWebView::cancelled_print_dialog_prints_nothing() {
    WindowWidget* w = open_active("print-cancel", server_.url("/plain"));
    QVERIFY(w);
    auto* printing = w->findChild<PrintSupport*>();
    QTemporaryDir out;
    int asked = 0;
    printing->set_printer_chooser([&](QWidget*, QPrinter& printer) {
        ++asked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out.filePath(QStringLiteral("x.pdf")));
        return false;
    });
    QSignalSpy printed(printing, &PrintSupport::printed);
    QTest::keyClick(w->view()->focusProxy(), Qt::Key_P, Qt::ControlModifier);
    QTRY_COMPARE(asked, 1);
    QTest::qWait(1000);
    QVERIFY(printed.isEmpty());
    QVERIFY(QDir(out.path()).isEmpty());
}

void TestWebView::camera_request_from_own_page_is_asked_once() {
    WindowWidget* w = open("camera", server_.url("/camera"));
    QVERIFY(w);
    auto* prompts = profile()->findChild<PermissionPrompts*>();
    QVERIFY(prompts);
    QStringList asked;
    bool allow = true;
    prompts->set_question(
        [&](QWidget* parent, const QString& text, PermissionPrompts::Answer answer) {
            asked << text;
            QCOMPARE(parent, w);
            answer(allow);
        });
    const QString video =
        QStringLiteral("navigator.mediaDevices.getUserMedia({video: true}).then(s => { "
                       "s.getTracks().forEach(t => t.stop()); return 'ok'; }, e => e.name)");
    QCOMPARE(test::settle(w->page(), video, 15000).value(QStringLiteral("value")).toString(),
             QStringLiteral("ok"));
    QCOMPARE(asked, QStringList{S("O RUVIA quer usar a câmara. Permitir?")});
    // The answer holds for the rest of the run.
    allow = false;
    QCOMPARE(test::settle(w->page(), video, 15000).value(QStringLiteral("value")).toString(),
             QStringLiteral("ok"));
    QCOMPARE(asked.size(), 1);
    // Camera and microphone together are a question of their own.
    const QString both = QString(video).replace(QStringLiteral("{video: true}"),
                                                QStringLiteral("{video: true, audio: true}"));
    QCOMPARE(test::settle(w->page(), both, 15000).value(QStringLiteral("value")).toString(),
             QStringLiteral("NotAllowedError"));
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.last(), S("O RUVIA quer usar a câmara e o microfone. Permitir?"));
    prompts->set_question(&PermissionPrompts::ask_with_message_box);
}

void TestWebView::camera_request_from_a_foreign_frame_is_refused_unasked() {
    auto* prompts = profile()->findChild<PermissionPrompts*>();
    QStringList asked;
    prompts->set_question([&](QWidget*, const QString& text, PermissionPrompts::Answer answer) {
        asked << text;
        answer(true);
    });
    WindowSpec spec;
    spec.label = "foreign-camera";
    spec.url = server_.url("/foreign-camera").toStdString();
    auto created = app_->create_window(spec);
    QVERIFY(created);
    WindowWidget* w = dynamic_cast<QtWindow*>(created->get())->widget();
    opened_.emplace_back(w);
    // The engine does ask, for the frame's origin: the shell refuses.
    QSignalSpy requests(prompts, &PermissionPrompts::request_arrived);
    QTRY_COMPARE_WITH_TIMEOUT(
        test::evaluate(w->page(), QStringLiteral("window.__frame || ''")).toString(),
        QStringLiteral("NotAllowedError"), 15000);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().at(0).toUrl().host(), QStringLiteral("localhost"));
    QVERIFY(asked.isEmpty());
    prompts->set_question(&PermissionPrompts::ask_with_message_box);
}

void TestWebView::permission_question_is_a_message_box() {
    WindowWidget* w = open("microphone", server_.url("/camera"));
    QVERIFY(w);
    w->page()->runJavaScript(
        QStringLiteral("navigator.mediaDevices.getUserMedia({audio: true}).then(s => { "
                       "s.getTracks().forEach(t => t.stop()); window.__mic = 'ok'; }, e => { "
                       "window.__mic = e.name; })"));
    QMessageBox* box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = w->findChild<QMessageBox*>()) && box->isVisible(), 15000);
    QCOMPARE(box->text(), S("O RUVIA quer usar o microfone. Permitir?"));
    QPushButton* allow = nullptr;
    QStringList labels;
    for (QAbstractButton* b : box->buttons()) {
        labels << b->text();
        if (b->text() == QStringLiteral("Permitir")) {
            allow = qobject_cast<QPushButton*>(b);
        }
    }
    labels.sort();
    QCOMPARE(labels, (QStringList{S("Permitir"), S("Recusar")}));
    QVERIFY(allow);
    QTest::qWait(200); // let the box paint before it is grabbed
    QVERIFY(box->grab().save(screenshot_path(QStringLiteral("permission-question.png"))));
    allow->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        test::evaluate(w->page(), QStringLiteral("window.__mic || ''")).toString(),
        QStringLiteral("ok"), 15000);
}

void TestWebView::zoom_keys_data() {
    QTest::addColumn<QList<int>>("keys"); // key | modifiers
    QTest::addColumn<double>("zoom");
    const int ctrl = int(Qt::ControlModifier);
    const int keypad = int(Qt::KeypadModifier);
    QTest::addRow("ctrl plus") << QList<int>{ctrl | Qt::Key_Plus} << 1.1;
    QTest::addRow("ctrl equal") << QList<int>{ctrl | Qt::Key_Equal} << 1.1;
    QTest::addRow("keypad plus") << QList<int>{ctrl | keypad | Qt::Key_Plus} << 1.1;
    QTest::addRow("three steps in")
        << QList<int>{ctrl | Qt::Key_Plus, ctrl | Qt::Key_Plus, ctrl | Qt::Key_Plus} << 1.5;
    QTest::addRow("ctrl minus") << QList<int>{ctrl | Qt::Key_Minus} << 0.9;
    QTest::addRow("keypad minus") << QList<int>{ctrl | keypad | Qt::Key_Minus} << 0.9;
    QTest::addRow("back to 100") << QList<int>{ctrl | Qt::Key_Minus, ctrl | Qt::Key_Minus,
                                               ctrl | Qt::Key_0}
                                 << 1.0;
    QList<int> many(20, ctrl | Qt::Key_Minus);
    QTest::addRow("not below 25") << many << 0.25;
    QList<int> more(20, ctrl | Qt::Key_Plus);
    QTest::addRow("not above 500") << more << 5.0;
}

void TestWebView::zoom_keys() {
    QFETCH(QList<int>, keys);
    QFETCH(double, zoom);
    WindowWidget* w = open_active("zoom", server_.url("/plain"));
    QVERIFY(w);
    QWidget* target = w->view()->focusProxy();
    for (int key : keys) {
        const auto modifiers = Qt::KeyboardModifiers(key & int(Qt::KeyboardModifierMask));
        QTest::keyClick(target, Qt::Key(key & ~int(Qt::KeyboardModifierMask)), modifiers);
    }
    QTRY_VERIFY2(qAbs(w->view()->zoomFactor() - zoom) < 0.001,
                 qPrintable(QString::number(w->view()->zoomFactor())));
}

void TestWebView::ctrl_wheel_zooms() {
    WindowWidget* w = open_active("wheel", server_.url("/plain"));
    QVERIFY(w);
    QWidget* target = w->view()->focusProxy();
    const auto wheel = [target](int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF pos(100, 100);
        QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    wheel(120, Qt::ControlModifier);
    QTRY_VERIFY(qAbs(w->view()->zoomFactor() - 1.1) < 0.001);
    // A touchpad's small steps add up to one.
    wheel(-60, Qt::ControlModifier);
    QVERIFY(qAbs(w->view()->zoomFactor() - 1.1) < 0.001);
    wheel(-60, Qt::ControlModifier);
    QTRY_VERIFY(qAbs(w->view()->zoomFactor() - 1.0) < 0.001);
    wheel(-240, Qt::ControlModifier);
    QTRY_VERIFY(qAbs(w->view()->zoomFactor() - 0.8) < 0.001);
    // Without Ctrl the wheel scrolls and leaves the zoom alone.
    wheel(120, Qt::NoModifier);
    QTest::qWait(100);
    QVERIFY(qAbs(w->view()->zoomFactor() - 0.8) < 0.001);
}

void TestWebView::zoom_is_kept_for_the_origin() {
    WindowWidget* w = open_active("zoom-kept", server_.url("/plain"));
    QVERIFY(w);
    auto* choices = profile()->findChild<RememberedChoices*>();
    QVERIFY(choices);
    const QUrl url = w->page()->url();
    QTest::keyClick(w->view()->focusProxy(), Qt::Key_Plus, Qt::ControlModifier);
    QTRY_COMPARE(choices->zoom(url).value_or(1.0), 1.1);
    QTest::keyClick(w->view()->focusProxy(), Qt::Key_0, Qt::ControlModifier);
    QTRY_VERIFY(!choices->zoom(url));
    if (!every_zoom_change_is_kept()) {
        QSKIP("this Qt reports no zoom changes of its own: only the shortcuts' steps are kept");
    }
    // As a touchpad's pinch zooms: the engine changes it, no shortcut is involved.
    w->view()->setZoomFactor(1.3);
    QTRY_COMPARE(choices->zoom(url).value_or(1.0), 1.3);
    w->view()->setZoomFactor(1.0);
    QTRY_VERIFY(!choices->zoom(url));
}

void TestWebView::find_bar_finds_in_the_page() {
    WindowWidget* w = open_active("find", server_.url("/find"));
    QVERIFY(w);
    // Built on first use only.
    QVERIFY(!w->findChild<FindBar*>());
    QTest::keyClick(w->view()->focusProxy(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(w->findChild<FindBar*>());
    auto* bar = w->findChild<FindBar*>();
    QTRY_VERIFY(bar->isVisible());
    QTRY_VERIFY(bar->field()->hasFocus());
    QCOMPARE(bar->field()->placeholderText(), S("Procurar na página"));
    bar->field()->insert(S("maçã"));
    QTRY_COMPARE_WITH_TIMEOUT(bar->result_text(), QStringLiteral("1 de 3"), 10000);
    QTest::keyClick(bar->field(), Qt::Key_Return);
    QTRY_COMPARE(bar->result_text(), QStringLiteral("2 de 3"));
    QPushButton* previous = nullptr;
    QStringList labels;
    for (QPushButton* b : bar->findChildren<QPushButton*>()) {
        labels << b->text();
        if (b->text() == QStringLiteral("Anterior")) {
            previous = b;
        }
    }
    QCOMPARE(labels, (QStringList{S("Anterior"), S("Seguinte"), S("Fechar")}));
    previous->click();
    QTRY_COMPARE(bar->result_text(), QStringLiteral("1 de 3"));
    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    QTRY_COMPARE(bar->result_text(), QStringLiteral("3 de 3"));
    QTest::qWait(200); // the highlight is drawn by the renderer
    QVERIFY(w->grab().save(screenshot_path(QStringLiteral("find-bar.png"))));
    QTest::keyClicks(bar->field(), S("x"));
    QTRY_COMPARE(bar->result_text(), QStringLiteral("0 de 0"));
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    QTRY_VERIFY(!bar->isVisible());
    // Asked for again, the same bar comes back.
    QTest::keyClick(w->view()->focusProxy(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(w->findChildren<FindBar*>().size(), 1);
}

void TestWebView::full_screen_for_own_page_and_back() {
    WindowWidget* w = open_active("full-screen", server_.url("/full-screen"));
    QVERIFY(w);
    QVERIFY(!w->isFullScreen());
    // A real click: the page may go full screen only on a user gesture. The first clicks may
    // come before the page takes input.
    QDeadlineTimer deadline(10000);
    while (!w->isFullScreen() && !deadline.hasExpired()) {
        QTest::mouseClick(w->view()->focusProxy(), Qt::LeftButton, {}, QPoint(200, 200));
        QTest::qWait(300);
    }
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen(), 10000);
    QTRY_COMPARE(test::evaluate(w->page(), QStringLiteral("!!document.fullscreenElement")).toBool(),
                 true);
    QTRY_VERIFY(w->isActiveWindow());
    QTest::keyClick(w->view()->focusProxy(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!w->isFullScreen(), 10000);
    QTRY_COMPARE(test::evaluate(w->page(), QStringLiteral("!!document.fullscreenElement")).toBool(),
                 false);
}

void TestWebView::full_screen_from_a_foreign_frame_is_refused() {
    WindowWidget* w = open_active("foreign-full-screen", server_.url("/foreign-full-screen"));
    QVERIFY(w);
    QStringList origins; // seen after the shell's own handler
    connect(
        w->page(), &QWebEnginePage::fullScreenRequested, this,
        [&](const QWebEngineFullScreenRequest& request) { origins << request.origin().host(); });
    QDeadlineTimer deadline(10000);
    while (origins.isEmpty() && !deadline.hasExpired()) {
        // The frame may still be loading: click until its button answers.
        QTest::mouseClick(w->view()->focusProxy(), Qt::LeftButton, {}, QPoint(200, 200));
        QTest::qWait(300);
    }
    QCOMPARE(origins, QStringList{QStringLiteral("localhost")});
    QTest::qWait(300);
    QVERIFY(!w->isFullScreen());
}

void TestWebView::history_and_reload_keys() {
    WindowWidget* w = open_active("history", server_.url("/plain"));
    QVERIFY(w);
    QWebEnginePage* page = w->page();
    QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
    page->load(QUrl(QString::fromLatin1(server_.url("/second"))));
    QVERIFY(loaded.wait(10000));
    QWidget* target = w->view()->focusProxy();
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers, const QByteArray& path) {
        loaded.clear();
        QTest::keyClick(target, key, modifiers);
        QVERIFY(loaded.wait(10000));
        QCOMPARE(page->url().toString(), QString::fromLatin1(server_.url(path)));
    };
    press(Qt::Key_Left, Qt::AltModifier, "/plain");
    press(Qt::Key_Right, Qt::AltModifier, "/second");
    const int requests_before = int(server_.requested().count("/second"));
    press(Qt::Key_F5, Qt::NoModifier, "/second");
    press(Qt::Key_R, Qt::ControlModifier, "/second");
    QCOMPARE(int(server_.requested().count("/second")), requests_before + 2);
}

void TestWebView::misspelt_word_gets_portuguese_suggestions() {
    WindowWidget* w = open_active("spelling", server_.url("/spelling"));
    QVERIFY(w);
    test::evaluate(w->page(), QStringLiteral("document.getElementById('e').focus(); 1"));
    const QJsonObject rect =
        QJsonDocument::fromJson(
            test::evaluate(
                w->page(),
                QStringLiteral("(() => { const t = document.getElementById('e').firstChild; const "
                               "r = document.createRange();"
                               " const at = t.data.indexOf('cadeirra'); r.setStart(t, at + 2); "
                               "r.setEnd(t, at + 4);"
                               " const b = r.getBoundingClientRect(); return JSON.stringify({x: "
                               "b.x + b.width / 2,"
                               " y: b.y + b.height / 2}); })()"))
                .toString()
                .toUtf8())
            .object();
    const QPoint at(qRound(rect.value(QStringLiteral("x")).toDouble()),
                    qRound(rect.value(QStringLiteral("y")).toDouble()));
    QWidget* target = w->view()->focusProxy();
    // The checker marks the word a moment after the field has focus: ask until it has.
    QMenu* menu = nullptr;
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        QTest::mouseClick(target, Qt::RightButton, {}, at);
        QDeadlineTimer shown(3000);
        while (!(menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) &&
               !shown.hasExpired()) {
            QTest::qWait(20);
        }
        if (!menu) {
            continue; // the click came before the page could take it
        }
        const QWebEngineContextMenuRequest* request = w->view()->lastContextMenuRequest();
        if (request && request->misspelledWord() == QStringLiteral("cadeirra")) {
            QVERIFY2(request->spellCheckerSuggestions().contains(QStringLiteral("cadeira")),
                     qPrintable(request->spellCheckerSuggestions().join(QLatin1Char(','))));
            QStringList entries;
            for (QAction* action : menu->actions()) {
                entries << action->text();
            }
            QVERIFY2(entries.contains(QStringLiteral("cadeira")),
                     qPrintable(entries.join(QLatin1Char('|'))));
            QVERIFY2(entries.contains(QStringLiteral("Colar")),
                     qPrintable(entries.join(QLatin1Char('|'))));
            QTest::qWait(200);
            QVERIFY(menu->grab().save(screenshot_path(QStringLiteral("spelling-menu.png"))));
            menu->close();
            return;
        }
        menu->close();
        QTest::qWait(300);
    }
    QFAIL("the word was never marked as misspelt");
}

QMenu* TestWebView::right_click(WindowWidget* w, const QString& id) {
    const QJsonObject rect =
        QJsonDocument::fromJson(
            test::evaluate(w->page(),
                           QStringLiteral("(() => { const b = document.getElementById('%1')"
                                          ".getBoundingClientRect(); return JSON.stringify({x: "
                                          "b.x + b.width / 2, y: b.y + b.height / 2}); })()")
                               .arg(id))
                .toString()
                .toUtf8())
            .object();
    const QPoint at(qRound(rect.value(QStringLiteral("x")).toDouble()),
                    qRound(rect.value(QStringLiteral("y")).toDouble()));
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        QTest::mouseClick(w->view()->focusProxy(), Qt::RightButton, {}, at);
        QDeadlineTimer shown(3000);
        QMenu* menu = nullptr;
        while (!(menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) &&
               !shown.hasExpired()) {
            QTest::qWait(20);
        }
        if (menu) {
            return menu;
        }
    }
    return nullptr;
}

void TestWebView::context_menu_fits_a_single_site_client_data() {
    QTest::addColumn<QString>("element");
    QTest::addColumn<QStringList>("entries");
    QTest::addRow("page text") << S("text") << QStringList{S("Seleccionar tudo"), S("Imprimir…")};
    QTest::addRow("link") << S("link")
                          << QStringList{S("Abrir a ligação"), S("Copiar o endereço da ligação"),
                                         S("Seleccionar tudo"), S("Imprimir…")};
    QTest::addRow("image") << S("image")
                           << QStringList{S("Copiar a imagem"), S("Seleccionar tudo"),
                                          S("Imprimir…")};
    QTest::addRow("text field") << S("field")
                                << QStringList{S("Cortar"), S("Copiar"), S("Colar"),
                                               S("Seleccionar tudo"), S("Imprimir…")};
}

void TestWebView::context_menu_fits_a_single_site_client() {
    QFETCH(QString, element);
    QFETCH(QStringList, entries);
    WindowWidget* w = open_active("menu-" + element.toStdString(), server_.url("/menu"));
    QVERIFY(w);
    QMenu* menu = right_click(w, element);
    QVERIFY(menu);
    QStringList shown;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            shown << action->text();
        }
    }
    menu->close();
    // Exactly these: nothing of a browser (source, saving, tabs, developer tools, history).
    QCOMPARE(shown, entries);
}

void TestWebView::open_link_from_the_menu_is_a_new_window_request() {
    std::vector<std::string> requested;
    WindowSpec spec;
    spec.label = "menu-open-link";
    spec.url = server_.url("/menu").toStdString();
    spec.on_new_window = [&requested](Window&, const PageRequest& request) {
        requested.push_back(request.url + (request.user_action ? "" : " unasked"));
    };
    auto created = app_->create_window(spec);
    QVERIFY(created);
    WindowWidget* w = dynamic_cast<QtWindow*>(created->get())->widget();
    opened_.emplace_back(w);
    QSignalSpy finished(w->page(), &QWebEnginePage::loadFinished);
    QVERIFY(finished.wait(20000));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTRY_VERIFY(w->view()->focusProxy());
    QMenu* menu = right_click(w, QStringLiteral("link"));
    QVERIFY(menu);
    QAction* open_link = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == S("Abrir a ligação")) {
            open_link = action;
        }
    }
    QVERIFY(open_link);
    open_link->trigger();
    menu->close();
    // The window's new-window handler decides (own origin: a secondary window; else the
    // default browser); the window itself stays where it was.
    QTRY_COMPARE(requested, std::vector<std::string>{server_.url("/plain").toStdString()});
    QCOMPARE(w->page()->url().path(), QStringLiteral("/menu"));
}

void TestWebView::screen_sharing_is_asked_every_time_and_names_the_origin() {
    if (ScreenPicker::available()) {
        QSKIP("this Qt lets the user pick a screen or a window instead "
              "(screen_sharing_is_chosen_from_screens_and_windows)");
    }
    WindowWidget* w = open_active("screen", server_.url("/camera"));
    QVERIFY(w);
    auto* prompts = profile()->findChild<PermissionPrompts*>();
    QStringList asked;
    prompts->set_question([&](QWidget*, const QString& text, PermissionPrompts::Answer answer) {
        asked << text;
        answer(false);
    });
    const QString share =
        QStringLiteral("navigator.mediaDevices.getDisplayMedia({video: true}).then(s => { "
                       "s.getTracks().forEach(t => t.stop()); return 'ok'; }, e => e.name)");
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(test::settle(w->page(), share, 15000).value(QStringLiteral("value")).toString(),
                 QStringLiteral("NotAllowedError"));
    }
    const QString question = S("Partilhar todo o ecrã com http://127.0.0.1:%1?").arg(server_port);
    QCOMPARE(asked, (QStringList{question, question}));

    // The real question: refusing is what Enter and Esc do.
    prompts->set_question(&PermissionPrompts::ask_with_message_box);
    w->page()->runJavaScript(share);
    QMessageBox* box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = w->findChild<QMessageBox*>()) && box->isVisible(), 15000);
    QCOMPARE(box->text(), question);
    QCOMPARE(box->defaultButton()->text(), S("Recusar"));
    QCOMPARE(box->escapeButton()->text(), S("Recusar"));
    box->escapeButton()->click();
}

void TestWebView::screen_sharing_is_chosen_from_screens_and_windows() {
    if (!ScreenPicker::available()) {
        QSKIP("this Qt shares the whole screen: the question says so "
              "(screen_sharing_is_asked_every_time_and_names_the_origin)");
    }
    WindowWidget* w = open_active("picker", server_.url("/camera"));
    QVERIFY(w);
    auto* picker = profile()->findChild<ScreenPicker*>();
    QVERIFY(picker);
    QStringList origins;
    int window_rows = 0;
    std::optional<ScreenPicker::Choice> next;
    picker->set_chooser([&](QWidget* parent, const QString& origin, QAbstractItemModel* screens,
                            QAbstractItemModel* windows) -> std::optional<ScreenPicker::Choice> {
        origins << origin;
        [&] { QCOMPARE(parent, w); }();
        // The lists fill while they are shown.
        if (!QTest::qWaitFor([&] { return screens->rowCount() > 0; }, 10000)) {
            return std::nullopt;
        }
        window_rows = windows->rowCount();
        return next;
    });
    const QString share =
        QStringLiteral("navigator.mediaDevices.getDisplayMedia({video: true}).then(s => { "
                       "const kind = s.getVideoTracks()[0].getSettings().displaySurface; "
                       "s.getTracks().forEach(t => t.stop()); return kind; }, e => e.name)");
    const auto shared = [&] {
        return test::settle(w->page(), share, 15000).value(QStringLiteral("value")).toString();
    };
    next = ScreenPicker::Choice{false, 0};
    QCOMPARE(shared(), QStringLiteral("monitor"));
    next.reset();
    QCOMPARE(shared(), QStringLiteral("NotAllowedError"));
    const QString origin = S("http://127.0.0.1:%1").arg(server_port);
    QCOMPARE(origins, (QStringList{origin, origin}));
    if (window_rows > 0) {
        next = ScreenPicker::Choice{true, 0};
        QCOMPARE(shared(), QStringLiteral("window"));
    } else {
        qInfo("no windows listed on this display: the window choice is not tried");
    }

    // The real lists, in Portuguese; cancelling shares nothing. The dialog runs its own loop
    // until answered, so it is looked at from inside it.
    QStringList texts;
    QStringList buttons;
    bool share_enabled = true;
    picker->set_chooser([&](QWidget* parent, const QString& o, QAbstractItemModel* screens,
                            QAbstractItemModel* windows) {
        QTimer::singleShot(0, w, [&] {
            auto* dialog = w->findChild<QDialog*>(QStringLiteral("ruvia-screen-picker-dialog"));
            if (!dialog) {
                return;
            }
            if (!QTest::qWaitFor([&] { return screens->rowCount() > 0; }, 10000)) {
                qWarning("no screen listed");
            }
            for (QLabel* label : dialog->findChildren<QLabel*>()) {
                texts << label->text();
            }
            for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
                buttons << b->text();
                if (b->text() == S("Partilhar")) {
                    share_enabled = b->isEnabled();
                }
            }
            QTest::qWait(200); // let the dialog paint before it is grabbed
            dialog->grab().save(screenshot_path(QStringLiteral("screen-picker.png")));
            dialog->reject();
        });
        return ScreenPicker::choose_with_dialog(parent, o, screens, windows);
    });
    QCOMPARE(shared(), QStringLiteral("NotAllowedError"));
    QCOMPARE(texts, (QStringList{S("Escolha o que partilhar com %1:").arg(origin), S("Ecrãs"),
                                 S("Janelas")}));
    buttons.sort();
    QCOMPARE(buttons, (QStringList{S("Cancelar"), S("Partilhar")}));
    QVERIFY(!share_enabled); // nothing chosen yet
    picker->set_chooser(&ScreenPicker::choose_with_dialog);
}

void TestWebView::dead_renderer_is_followed_by_a_reload_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("back_to_start");
    QTest::addRow("main window goes back to its start page") << S("main") << true;
    QTest::addRow("secondary window reloads its page") << S("ruvia-1") << false;
}

void TestWebView::dead_renderer_is_followed_by_a_reload() {
    QFETCH(QString, label);
    QFETCH(bool, back_to_start);
    WindowWidget* w = open(label.toStdString(), server_.url("/plain"));
    QVERIFY(w);
    QWebEnginePage* page = w->page();
    {
        QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
        page->load(QUrl(QString::fromLatin1(server_.url("/second"))));
        QVERIFY(loaded.wait(10000));
    }
    auto* recovery = page->findChild<RendererRecovery*>();
    QVERIFY(recovery);
    QSignalSpy reloading(recovery, &RendererRecovery::reloading);
    QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
    const qint64 pid = page->renderProcessPid();
    QVERIFY(pid > 0);
    test::StderrCapture stderr_text;
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QVERIFY(reloading.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(loaded.size() >= 1, 15000);
    QCOMPARE(loaded.last().first().toBool(), true);
    const QByteArray expected = server_.url(back_to_start ? "/plain" : "/second");
    QCOMPARE(page->url().toString(), QString::fromLatin1(expected));
    QTRY_VERIFY(page->renderProcessPid() > 0 && page->renderProcessPid() != pid);
    QVERIFY(QString::fromStdString(stderr_text.text())
                .contains(S("RUVIA: o processo da página terminou; a recarregar\n")));
}

int main(int argc, char** argv) {
    test::PlatformTestEnvironment environment;
    if (!environment.start()) {
        return 1;
    }
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--use-fake-device-for-media-stream", 1);
    if (const char* bin = std::getenv("RUVIA_BINARY_DIR")) {
        const std::string dictionaries = std::string(bin) + "/bin/qtwebengine_dictionaries";
        ::setenv("QTWEBENGINE_DICTIONARIES_PATH", dictionaries.c_str(), 1);
    }
    QTemporaryDir home;
    if (!home.isValid()) {
        return 1;
    }
    ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit().constData(), 1);
    ::setenv("XDG_CONFIG_HOME",
             (home.path() + QStringLiteral("/.config")).toLocal8Bit().constData(), 1);

    register_local_scheme();
    auto factories =
        test::fake_factories(std::filesystem::path(home.path().toStdString()) / "data");
    factories.notifications = [](const std::string&, const std::string&,
                                 const std::optional<Image>&) {
        auto n = std::make_unique<RecordingNotifications>();
        notifications = n.get();
        return std::unique_ptr<Notifications>(std::move(n));
    };
    QtBuilder builder(argc, argv, factories);
    builder.add_notifications();
    auto built = builder.build(test_context());
    if (!built || !built->application) {
        std::fprintf(stderr, "build failed: %s\n",
                     built ? "second instance" : built.error().text.c_str());
        return 1;
    }
    if (!Downloads::download_folder().startsWith(home.path())) {
        std::fprintf(stderr, "the Downloads folder is outside the test's home\n");
        return 1;
    }
    int status = 0;
    {
        TestWebView test(*built->application);
        status = QTest::qExec(&test, argc, argv);
    }
    built->application.reset();
    return status;
}

#include "TestWebView.moc"
