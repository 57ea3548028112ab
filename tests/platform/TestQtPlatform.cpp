// The Qt platform with the real engine under a private Xvfb: local content, the bridge, the
// navigation and new-window hooks, close interception, window and tray operations.
#include "FakeFacilities.h"
#include "LoopbackHttpServer.h"
#include "PageScript.h"
#include "PlatformTestEnvironment.h"
#include "platform/qt/BridgeBootstrap.h"
#include "platform/qt/BridgeTransport.h"
#include "platform/qt/HiddenPagePurge.h"
#include "platform/qt/LocalSchemeHandler.h"
#include "platform/qt/QtBuilder.h"
#include "platform/qt/QtMenuItem.h"
#include "platform/qt/QtTray.h"
#include "platform/qt/QtWindow.h"
#include "platform/qt/WebPage.h"
#include "platform/qt/WindowWidget.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace ruvia;
using namespace ruvia::platform;

namespace {

/// What the application's handlers do, switchable per test.
struct Hooks {
    std::mutex mutex;
    std::vector<Invocation> calls;
    std::function<CommandReply(const Invocation&)> reply;
    std::vector<std::pair<std::string, WindowEvent::Kind>> window_events;
    std::vector<std::string> keep_open; ///< labels whose close requests are prevented
    SetupStep setup;
};
Hooks hooks;

const char* local_index =
    R"(<!doctype html><html><head><title>local</title></head><body>local</body></html>)";

Image solid_image(int size, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Image image;
    image.width = size;
    image.height = size;
    for (int i = 0; i < size * size; ++i) {
        image.rgba.insert(image.rgba.end(), {r, g, b, 255});
    }
    return image;
}

PlatformContext test_context() {
    PlatformContext context;
    context.app_identifier = "example.ruvia.test.desktop";
    context.product_name = "RUVIA";
    context.default_icon = solid_image(32, 0, 0, 255);
    context.init_scripts = {"window.__initOrder = (window.__initOrder || '') + 'a';",
                            "window.__initOrder = (window.__initOrder || '') + 'b';"};
    context.content = [](std::string_view path) -> std::optional<Content> {
        if (path == "/index.html") {
            return Content{"text/html", local_index};
        }
        if (path == "/data.json") {
            return Content{"", R"({"a":1})"};
        }
        return std::nullopt;
    };
    return context;
}

} // namespace

class TestQtPlatform final : public QObject {
    Q_OBJECT
  public:
    explicit TestQtPlatform(Application& application)
        : application_(application), app_(application.handle()) {}

  private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void local_content_is_served();
    void unknown_content_key_fails();
    void local_host_name_reaches_local_content_data();
    void local_host_name_reaches_local_content();
    void other_origins_cannot_read_local_content();
    void pages_get_the_system_languages();
    void cookies_are_sent_back();
    void invoke_hands_over_call_details();
    void invoke_hands_over_call_details_data();
    void invoke_rejects_with_the_error_text();
    void invoke_before_the_channel_is_up_is_queued();
    void page_cannot_delete_the_bridge();
    void invoke_from_a_frame_is_refused();
    void page_hook_is_called_by_the_channel();
    void navigation_handler_sees_links_and_redirects();
    void new_window_request_reaches_handler_and_is_denied();
    void close_request_can_be_prevented_data();
    void close_request_can_be_prevented();
    void duplicate_label_is_refused();
    void window_operations_from_a_worker_thread();
    void unminimize_restores_a_minimised_window();
    void hide_turns_the_page_hidden_before_the_window();
    void shown_at_once_after_its_hide_the_window_is_active();
    void hidden_page_is_purged_and_keeps_working();
    void overlay_is_drawn_into_the_window_icon();
    void menu_items_and_tray();
    void tray_activation_maps_to_tray_events_data();
    void tray_activation_maps_to_tray_events();
    void exit_status_passes_through_run();

  private:
    /// Opens a window and waits for its first load; null when the load did not finish.
    WindowWidget* open(const std::string& label, const QByteArray& url, bool expect_ok = true,
                       NavigationHandler on_navigation = {}, NewWindowHandler on_new_window = {});
    static WindowWidget* widget_of(const std::shared_ptr<Window>& window) {
        auto* w = dynamic_cast<QtWindow*>(window.get());
        return w ? w->widget() : nullptr;
    }

    Application& application_;
    AppHandle app_;
    test::LoopbackHttpServer server_;
};

void TestQtPlatform::initTestCase() {
    QVERIFY(server_.start());
    server_.route("/bridge", {200, "text/html", "<!doctype html><title>bridge</title>", {}});
    server_.route("/early", {200,
                             "text/html",
                             "<!doctype html><script>window.__early = "
                             "window.__RUVIA_INTERNALS__.invoke('early', {n: 1});</script>",
                             {}});
    server_.route("/plain", {200, "text/html", "<!doctype html><title>plain</title>", {}});
    // A page that keeps working while hidden (a worker's clock, as a server's messages) and
    // counts the freezes and resumes it sees.
    server_.route("/working", {200,
                               "text/html",
                               "<!doctype html><title>working</title><script>"
                               "window.__seen = {ticks: 0, freeze: 0, resume: 0};"
                               "document.addEventListener('freeze', () => __seen.freeze++);"
                               "document.addEventListener('resume', () => __seen.resume++);"
                               "const clock = new Worker(URL.createObjectURL(new Blob("
                               "['setInterval(() => postMessage(0), 10)'])));"
                               "clock.onmessage = () => __seen.ticks++;"
                               "</script>",
                               {}});
    server_.route("/frame", {200,
                             "text/html",
                             "<!doctype html><script>"
                             "window.__RUVIA_INTERNALS__.invoke('frame_cmd', {a: 1}).then("
                             "v => parent.postMessage({ok: true, v: v}, '*'),"
                             "e => parent.postMessage({ok: false, type: typeof e, e: e}, '*'));"
                             "</script>",
                             {}});
    server_.route("/with-frame", {200,
                                  "text/html",
                                  "<!doctype html><script>window.addEventListener('message', "
                                  "m => { window.__frame = JSON.stringify(m.data); });</script>"
                                  "<iframe src=\"/frame\"></iframe>",
                                  {}});
    server_.route("/nav", {200,
                           "text/html",
                           "<!doctype html><title>nav</title>"
                           "<a id=\"blocked\" href=\"/blocked\">b</a>"
                           "<a id=\"allowed\" href=\"/plain\">a</a>"
                           "<a id=\"blank\" href=\"/plain?blank\" target=\"_blank\">n</a>",
                           {}});
    server_.route("/cookie", {200,
                              "text/html",
                              "<!doctype html><title>cookie</title>",
                              {{"Set-Cookie", "ruvia_persisted=kept; Max-Age=3600; Path=/"}}});
    server_.route("/redirect", {302, "text/plain", "", {{"Location", "/blocked-target"}}});
}

void TestQtPlatform::cleanup() {
    std::lock_guard lock(hooks.mutex);
    hooks.calls.clear();
    hooks.reply = nullptr;
    hooks.window_events.clear();
    hooks.keep_open.clear();
}

WindowWidget* TestQtPlatform::open(const std::string& label, const QByteArray& url, bool expect_ok,
                                   NavigationHandler on_navigation,
                                   NewWindowHandler on_new_window) {
    WindowSpec spec;
    spec.label = label;
    spec.url = url.toStdString();
    spec.title = "RUVIA";
    spec.width = 640;
    spec.height = 480;
    spec.on_navigation = std::move(on_navigation);
    spec.on_new_window = std::move(on_new_window);
    auto created = app_->create_window(spec);
    if (!created) {
        qWarning("create_window: %s", created.error().text.c_str());
        return nullptr;
    }
    WindowWidget* widget = widget_of(*created);
    QSignalSpy finished(widget->page(), &QWebEnginePage::loadFinished);
    if (!finished.wait(20000) || finished.first().first().toBool() != expect_ok) {
        return nullptr;
    }
    return widget;
}

void TestQtPlatform::local_content_is_served() {
    hooks.reply = [](const Invocation&) { return CommandReply(std::string("\"ok\"")); };
    WindowWidget* w = open("local", "ruvia://localhost/index.html");
    QVERIFY(w);
    QCOMPARE(test::evaluate(w->page(), QStringLiteral("document.title")).toString(),
             QStringLiteral("local"));
    QCOMPARE(test::evaluate(w->page(), QStringLiteral("document.contentType")).toString(),
             QStringLiteral("text/html"));
    QCOMPARE(test::evaluate(w->page(), QStringLiteral("window.isSecureContext")).toBool(), true);
    // The init scripts run after the bootstrap, in their order.
    QCOMPARE(test::evaluate(w->page(), QStringLiteral("window.__initOrder")).toString(),
             QStringLiteral("ab"));
    // Same-origin reads of the content work, with the type from the extension when the table
    // gives none.
    const QJsonObject fetched = test::settle(
        w->page(), QStringLiteral("new Promise((ok, ko) => { const x = new XMLHttpRequest();"
                                  "x.open('GET', '/data.json'); x.onload = () => ok("
                                  "x.getResponseHeader('content-type') + ' ' + x.responseText);"
                                  "x.onerror = () => ko('error'); x.send(); })"));
    QCOMPARE(fetched.value(QStringLiteral("value")).toString(),
             QStringLiteral("application/json {\"a\":1}"));

    const QJsonObject result =
        test::settle(w->page(), QStringLiteral("window.__RUVIA_INTERNALS__.invoke('server_url')"));
    QCOMPARE(result.value(QStringLiteral("value")).toString(), QStringLiteral("ok"));
    std::lock_guard lock(hooks.mutex);
    QCOMPARE(hooks.calls.size(), std::size_t(1));
    QCOMPARE(hooks.calls[0].page_url, std::string("ruvia://localhost/index.html"));
}

void TestQtPlatform::unknown_content_key_fails() {
    QVERIFY(open("missing", "ruvia://localhost/missing.html", false));
}

void TestQtPlatform::local_host_name_reaches_local_content_data() {
    QTest::addColumn<QByteArray>("url");
    QTest::addRow("http") << QByteArray("http://ruvia.localhost/index.html");
    QTest::addRow("https") << QByteArray("https://ruvia.localhost/index.html");
}

void TestQtPlatform::local_host_name_reaches_local_content() {
    QFETCH(QByteArray, url);
    std::vector<std::string> seen;
    WindowWidget* w = open(std::string("host-") + QTest::currentDataTag(), url, true,
                           [&seen](Window&, const PageRequest& r) {
                               seen.push_back(r.url);
                               return true;
                           });
    QVERIFY(w);
    QCOMPARE(test::evaluate(w->page(), QStringLiteral("document.title")).toString(),
             QStringLiteral("local"));
    QCOMPARE(w->page()->url().toString(), QStringLiteral("ruvia://localhost/index.html"));
    QVERIFY(!seen.empty());
    QCOMPARE(seen.front(), url.toStdString());
}

void TestQtPlatform::other_origins_cannot_read_local_content() {
    WindowWidget* w = open("foreign-reader", server_.url("/plain"));
    QVERIFY(w);
    const QJsonObject result = test::settle(
        w->page(),
        QStringLiteral("new Promise((ok, ko) => { const x = new XMLHttpRequest();"
                       "x.open('GET', 'ruvia://localhost/index.html');"
                       "x.onload = () => ok(x.responseText); x.onerror = () => ko('blocked');"
                       "try { x.send(); } catch (e) { ko('blocked'); } })"));
    QCOMPARE(result.value(QStringLiteral("ok")).toBool(true), false);
}

void TestQtPlatform::pages_get_the_system_languages() {
    // main() starts the process with LC_ALL=pt_PT.UTF-8.
    WindowWidget* w = open("languages", server_.url("/plain?languages"));
    QVERIFY(w);
    QCOMPARE(server_.last_header("/plain?languages", "Accept-Language").left(5),
             QByteArray("pt-PT"));
    QCOMPARE(test::evaluate(w->page(), QStringLiteral("navigator.language")).toString(),
             QStringLiteral("pt-PT"));
}

void TestQtPlatform::cookies_are_sent_back() {
    // main() checks after the application's end that the cookie reached the profile's disk.
    QVERIFY(open("cookie", server_.url("/cookie")));
    QVERIFY(open("cookie-again", server_.url("/plain?cookie")));
    QCOMPARE(server_.last_header("/plain?cookie", "Cookie"), QByteArray("ruvia_persisted=kept"));
}

void TestQtPlatform::invoke_hands_over_call_details_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<bool>("has_json");
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("bytes");
    QTest::addRow("object") << QStringLiteral("{count: 2.5, list: [1, 'x', null], s: 'ç\"'}")
                            << true
                            << QStringLiteral(
                                   "{\"count\":2.5,\"list\":[1,\"x\",null],\"s\":\"ç\\\"\"}")
                            << false;
    QTest::addRow("number written 2.0")
        << QStringLiteral("{count: 2.0}") << true << QStringLiteral("{\"count\":2}") << false;
    QTest::addRow("string") << QStringLiteral("'text'") << true << QStringLiteral("\"text\"")
                            << false;
    QTest::addRow("undefined") << QStringLiteral("undefined") << false << QString() << false;
    QTest::addRow("null") << QStringLiteral("null") << false << QString() << false;
    QTest::addRow("typed array") << QStringLiteral("new Uint8Array([1, 2, 3])") << false
                                 << QString() << true;
    QTest::addRow("array buffer") << QStringLiteral("new ArrayBuffer(4)") << false << QString()
                                  << true;
}

void TestQtPlatform::invoke_hands_over_call_details() {
    QFETCH(QString, args);
    QFETCH(bool, has_json);
    QFETCH(QString, json);
    QFETCH(bool, bytes);
    hooks.reply = [](const Invocation&) {
        return CommandReply(std::string(R"({"echo":[1,2.5,"ü"]})"));
    };
    static WindowWidget* w = nullptr;
    if (!w) {
        w = open("bridge", server_.url("/bridge?x=1#f"));
    }
    QVERIFY(w);
    const QJsonObject result = test::settle(
        w->page(), QStringLiteral("window.__RUVIA_INTERNALS__.invoke('some_cmd', %1)").arg(args));
    QCOMPARE(result.value(QStringLiteral("ok")).toBool(), true);
    QCOMPARE(QJsonDocument(result.value(QStringLiteral("value")).toObject())
                 .toJson(QJsonDocument::Compact),
             QByteArray(R"({"echo":[1,2.5,"ü"]})"));

    std::lock_guard lock(hooks.mutex);
    QCOMPARE(hooks.calls.size(), std::size_t(1));
    const Invocation& call = hooks.calls[0];
    QCOMPARE(call.window_label, std::string("bridge"));
    QCOMPARE(call.page_url, server_.url("/bridge?x=1#f").toStdString());
    QCOMPARE(call.main_frame, true);
    QCOMPARE(call.command, std::string("some_cmd"));
    QCOMPARE(call.args_json.has_value(), has_json);
    if (has_json) {
        QCOMPARE(QString::fromStdString(*call.args_json), json);
    }
    QCOMPARE(call.bytes_payload, bytes);
}

void TestQtPlatform::invoke_rejects_with_the_error_text() {
    hooks.reply = [](const Invocation& call) {
        return CommandReply(
            make_error("invalid args `count` for command `" + call.command + "`: ã"));
    };
    WindowWidget* w = open("rejects", server_.url("/bridge"));
    QVERIFY(w);
    const QJsonObject result = test::settle(
        w->page(), QStringLiteral("window.__RUVIA_INTERNALS__.invoke('set_unread', {})"));
    QCOMPARE(result.value(QStringLiteral("ok")).toBool(true), false);
    QCOMPARE(result.value(QStringLiteral("type")).toString(), QStringLiteral("string"));
    QCOMPARE(result.value(QStringLiteral("error")).toString(),
             QStringLiteral("invalid args `count` for command `set_unread`: ã"));
}

void TestQtPlatform::invoke_before_the_channel_is_up_is_queued() {
    hooks.reply = [](const Invocation& call) { return CommandReply(*call.args_json); };
    WindowWidget* w = open("early", server_.url("/early"));
    QVERIFY(w);
    const QJsonObject result = test::settle(w->page(), QStringLiteral("window.__early"));
    QCOMPARE(result.value(QStringLiteral("ok")).toBool(), true);
    QCOMPARE(result.value(QStringLiteral("value")).toObject().value(QStringLiteral("n")).toInt(),
             1);
    QCOMPARE(test::evaluate(w->page(), QStringLiteral("window.__RUVIA_INTERNALS__.transportReady"
                                                      ".then(v => window.__ready = v), 0"))
                 .toInt(),
             0);
    QTRY_COMPARE(test::evaluate(w->page(), QStringLiteral("window.__ready")).toBool(), true);
}

void TestQtPlatform::page_cannot_delete_the_bridge() {
    WindowWidget* w = open("delete-later", server_.url("/bridge"));
    QVERIFY(w);
    QVERIFY(test::settle(w->page(), QStringLiteral("window.__RUVIA_INTERNALS__.transportReady"))
                .value(QStringLiteral("value"))
                .toBool());
    // A page that holds the transport writes the channel's messages itself: QObject's own
    // deleteLater() and destroyed() by index and by name, and a write of its objectName.
    const QMetaObject& object = QObject::staticMetaObject;
    const QString attack =
        QStringLiteral("(() => { const t = qt.webChannelTransport; let id = 1000;"
                       "const own = t.onmessage;"
                       "t.onmessage = m => { if (JSON.parse(m.data).id < 1000) own(m); };"
                       "const send = m => t.send(JSON.stringify("
                       "Object.assign({object: '%1', id: id++}, m)));"
                       "send({type: 6, method: %2, args: []});"
                       "send({type: 6, method: 'deleteLater', args: []});"
                       "send({type: 6, method: %3, args: [null]});"
                       "send({type: 6, method: 'destroyed', args: []});"
                       "send({type: 9, property: %4, value: 'x'});"
                       "return true; })()")
            .arg(QLatin1String(bridge_object_name))
            .arg(object.indexOfMethod("deleteLater()"))
            .arg(object.indexOfMethod("destroyed(QObject*)"))
            .arg(object.indexOfProperty("objectName"));
    QCOMPARE(test::settle(w->page(), attack).value(QStringLiteral("value")).toBool(), true);
    QTest::qWait(200); // deleteLater() would act on the next turns of the event loop
    BridgeTransport* bridge = BridgeTransport::of(w->page());
    QVERIFY(bridge);
    QCOMPARE(bridge->objectName(), QString());
    // The same document still reaches the host, and so does the next one.
    QCOMPARE(test::settle(w->page(), QStringLiteral("window.__RUVIA_INTERNALS__.invoke('after')"))
                 .value(QStringLiteral("ok"))
                 .toBool(),
             true);
    QSignalSpy finished(w->page(), &QWebEnginePage::loadFinished);
    w->page()->triggerAction(QWebEnginePage::Reload);
    QVERIFY(finished.wait(10000));
    const QJsonObject result =
        test::settle(w->page(), QStringLiteral("window.__RUVIA_INTERNALS__.invoke('after')"));
    QCOMPARE(result.value(QStringLiteral("ok")).toBool(), true);
}

void TestQtPlatform::invoke_from_a_frame_is_refused() {
    WindowWidget* w = open("framed", server_.url("/with-frame"));
    QVERIFY(w);
    QString frame;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(frame = test::evaluate(w->page(), QStringLiteral("window.__frame || ''")).toString())
             .isEmpty(),
        10000);
    const QJsonObject result = QJsonDocument::fromJson(frame.toUtf8()).object();
    QCOMPARE(result.value(QStringLiteral("ok")).toBool(true), false);
    QCOMPARE(result.value(QStringLiteral("type")).toString(), QStringLiteral("string"));
    QCOMPARE(result.value(QStringLiteral("e")).toString(),
             QStringLiteral("Command frame_cmd not allowed by ACL"));
    std::lock_guard lock(hooks.mutex);
    QVERIFY(hooks.calls.empty());
}

// The host calls a page function with a JSON value by the channel: the value as JSON.parse
// reads it ("__proto__" an own key), nothing for a name the page has no function of.
void TestQtPlatform::page_hook_is_called_by_the_channel() {
    WindowWidget* w = open("hooked", server_.url("/bridge"));
    QVERIFY(w);
    QCOMPARE(test::settle(w->page(), QStringLiteral("window.__RUVIA_INTERNALS__.transportReady"))
                 .value(QStringLiteral("value")),
             QJsonValue(true));
    test::evaluate(w->page(), QStringLiteral("window.__calls = [];"
                                             "window.__hook = v => __calls.push(v); 1"));
    std::shared_ptr<Window> handle = app_->window("hooked");
    QVERIFY(handle->call_page_hook("__nothing_here", "1").ok());
    QVERIFY(handle->call_page_hook("__hook", R"({"__proto__":{"x":1},"t":"ol\u00e1"})").ok());
    QTRY_COMPARE(test::evaluate(w->page(), QStringLiteral("__calls.length")).toInt(), 1);
    QCOMPARE(
        test::evaluate(w->page(), QStringLiteral("Object.prototype.hasOwnProperty.call(__calls[0], "
                                                 "'__proto__') && __calls[0].__proto__.x === 1 && "
                                                 "Object.getPrototypeOf(__calls[0]) === "
                                                 "Object.prototype && __calls[0].t")),
        QVariant(QStringLiteral("ol\u00e1")));
}

void TestQtPlatform::navigation_handler_sees_links_and_redirects() {
    std::vector<std::string> seen;
    const std::string blocked = server_.url("/blocked").toStdString();
    const std::string blocked_target = server_.url("/blocked-target").toStdString();
    WindowWidget* w =
        open("nav", server_.url("/nav"), true, [&](Window& window, const PageRequest& request) {
            const std::string& url = request.url;
            if (window.label() == "nav") {
                seen.push_back(url);
            }
            return url != blocked && url != blocked_target;
        });
    QVERIFY(w);
    QCOMPARE(seen, std::vector<std::string>{server_.url("/nav").toStdString()});
    test::evaluate(w->page(), QStringLiteral("window.__marker = 'kept'"));

    // A cancelled link click keeps the page.
    test::evaluate(w->page(), QStringLiteral("document.getElementById('blocked').click()"));
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), std::size_t(2), 10000);
    QCOMPARE(seen[1], blocked);

    // A server redirect asks again for its target; cancelling it keeps the page as well.
    test::evaluate(w->page(), QStringLiteral("location.href = '/redirect'"));
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), std::size_t(4), 10000);
    QCOMPARE(seen[2], server_.url("/redirect").toStdString());
    QCOMPARE(seen[3], blocked_target);
    QTest::qWait(200); // nothing may arrive after the cancel; let the engine settle first
    QCOMPARE(test::evaluate(w->page(), QStringLiteral("window.__marker")).toString(),
             QStringLiteral("kept"));
    QCOMPARE(w->page()->url(), QUrl(QString::fromLatin1(server_.url("/nav"))));

    // An allowed link goes through.
    QSignalSpy finished(w->page(), &QWebEnginePage::loadFinished);
    test::evaluate(w->page(), QStringLiteral("document.getElementById('allowed').click()"));
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 10000);
    QCOMPARE(seen.back(), server_.url("/plain").toStdString());
    QCOMPARE(w->page()->url(), QUrl(QString::fromLatin1(server_.url("/plain"))));
}

void TestQtPlatform::new_window_request_reaches_handler_and_is_denied() {
    std::vector<std::string> requested;
    WindowWidget* w = open(
        "opener", server_.url("/nav"), true, {}, [&](Window& window, const PageRequest& request) {
            QCOMPARE(window.label(), std::string("opener"));
            QVERIFY(!request.from_other_origin_frame);
            requested.push_back(request.url + (request.user_action ? "" : " unasked"));
        });
    QVERIFY(w);
    const auto windows_before = app_->windows().size();
    const auto widgets_before = QApplication::topLevelWidgets().size();

    // A script without a click or a key opens nothing: the engine's own pop-up blocker.
    test::evaluate(w->page(), QStringLiteral("window.__opened = window.open('%1')")
                                  .arg(QString::fromLatin1(server_.url("/plain?script"))));
    QTest::qWait(300);
    QVERIFY(requested.empty());

    // The user's click on a link for a new window reaches the handler as a user action.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_VERIFY(w->view()->focusProxy());
    const QVariantList centre =
        test::evaluate(w->page(), QStringLiteral("(function () { var r = document."
                                                 "getElementById('blank').getBoundingClientRect();"
                                                 " return [r.x + r.width / 2, r.y + r.height / 2];"
                                                 " })()"))
            .toList();
    QCOMPARE(centre.size(), 2);
    QWidget* input = w->view()->focusProxy();
    QVERIFY(input);
    QTest::mouseClick(input, Qt::LeftButton, {},
                      QPoint(int(centre[0].toDouble()), int(centre[1].toDouble())));
    QTRY_COMPARE_WITH_TIMEOUT(requested.size(), std::size_t(1), 10000);
    QCOMPARE(requested[0], server_.url("/plain?blank").toStdString());

    QTest::qWait(200);
    QCOMPARE(app_->windows().size(), windows_before);
    QCOMPARE(QApplication::topLevelWidgets().size(), widgets_before);
    QVERIFY(!server_.requested().contains("/plain?script"));
    QCOMPARE(w->page()->url(), QUrl(QString::fromLatin1(server_.url("/nav"))));
}

void TestQtPlatform::close_request_can_be_prevented_data() {
    QTest::addColumn<bool>("prevent");
    QTest::addRow("prevented") << true;
    QTest::addRow("not prevented") << false;
}

void TestQtPlatform::close_request_can_be_prevented() {
    QFETCH(bool, prevent);
    const std::string label = prevent ? "keep" : "go";
    if (prevent) {
        hooks.keep_open.push_back(label);
    }
    WindowWidget* w = open(label, server_.url("/plain"));
    QVERIFY(w);
    std::shared_ptr<Window> handle = app_->window(label);
    QVERIFY(handle);
    QPointer<WindowWidget> guard(w);
    w->close();
    using Kind = WindowEvent::Kind;
    if (prevent) {
        QTest::qWait(100);
        QVERIFY(guard);
        QVERIFY(w->isVisible());
        QCOMPARE(app_->window(label), handle);
        std::lock_guard lock(hooks.mutex);
        QCOMPARE(hooks.window_events,
                 (std::vector<std::pair<std::string, Kind>>{{label, Kind::CloseRequested}}));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!guard, 5000);
    QVERIFY(!app_->window(label));
    {
        std::lock_guard lock(hooks.mutex);
        QCOMPARE(hooks.window_events,
                 (std::vector<std::pair<std::string, Kind>>{{label, Kind::CloseRequested},
                                                            {label, Kind::Destroyed}}));
    }
    // The handle outlives the window; its operations fail.
    QCOMPARE(handle->label(), label);
    QVERIFY(!handle->show().ok());
    QVERIFY(!handle->is_visible().ok());
    // The label can be used again.
    QVERIFY(open(label, server_.url("/plain")));
    QVERIFY(app_->window(label) != handle);
}

void TestQtPlatform::duplicate_label_is_refused() {
    QVERIFY(open("twice", server_.url("/plain")));
    WindowSpec spec;
    spec.label = "twice";
    spec.url = server_.url("/plain").toStdString();
    auto again = app_->create_window(spec);
    QVERIFY(!again.ok());
    spec.label = "bad-url";
    spec.url = "not a url";
    QVERIFY(!app_->create_window(spec).ok());
}

void TestQtPlatform::window_operations_from_a_worker_thread() {
    struct Outcome {
        bool created = false, ops_ok = false, hidden_invisible = false, shown_visible = false;
        bool on_loop = true;
        std::string error;
    };
    Outcome out;
    std::atomic<bool> done{false};
    const std::string url = server_.url("/plain").toStdString();
    AppHandle app = app_;
    std::thread worker([&] {
        out.on_loop = app->on_event_loop();
        WindowSpec spec;
        spec.label = "worker";
        spec.url = url;
        spec.width = 500;
        spec.height = 400;
        spec.min_width = 300;
        spec.min_height = 200;
        auto created = app->create_window(spec);
        out.created = created.ok();
        if (created) {
            Window& w = **created;
            bool ok = w.set_title("Título & mais").ok() && w.hide().ok();
            auto hidden = w.is_visible();
            out.hidden_invisible = hidden.ok() && !hidden.value();
            ok = ok && w.show().ok() && w.unminimize().ok() && w.set_focus().ok() &&
                 w.request_attention().ok();
            auto shown = w.is_visible();
            out.shown_visible = shown.ok() && shown.value();
            ok = ok && w.is_focused().ok();
            out.ops_ok = ok;
        } else {
            out.error = created.error().text;
        }
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
    worker.join();
    QVERIFY2(out.created, out.error.c_str());
    QVERIFY(!out.on_loop);
    QVERIFY(out.ops_ok);
    QVERIFY(out.hidden_invisible);
    QVERIFY(out.shown_visible);
    WindowWidget* w = widget_of(app_->window("worker"));
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Título & mais"));
    QCOMPARE(w->size(), QSize(500, 400));
    QCOMPARE(w->minimumSize(), QSize(300, 200));
    // Script evaluation once the page is there.
    QTRY_COMPARE_WITH_TIMEOUT(w->page()->title(), QStringLiteral("plain"), 10000);
    std::atomic<bool> evaluated{false};
    std::thread eval_worker(
        [&] { evaluated = app->window("worker")->eval("document.title = 'from worker'").ok(); });
    QTRY_VERIFY_WITH_TIMEOUT(evaluated.load(), 10000);
    eval_worker.join();
    QTRY_COMPARE_WITH_TIMEOUT(w->page()->title(), QStringLiteral("from worker"), 10000);
}

void TestQtPlatform::unminimize_restores_a_minimised_window() {
    WindowWidget* w = open("minimised", server_.url("/plain"));
    QVERIFY(w);
    w->showMinimized();
    QTRY_VERIFY(w->isMinimized());
    std::shared_ptr<Window> handle = app_->window("minimised");
    QCOMPARE(handle->is_visible().value(), true); // minimised still counts as visible
    QVERIFY(handle->unminimize().ok());
    QTRY_VERIFY(!w->isMinimized());
    QVERIFY(handle->hide().ok());
    QCOMPARE(handle->is_visible().value(), false);
}

void TestQtPlatform::hide_turns_the_page_hidden_before_the_window() {
    WindowWidget* w = open("settling", server_.url("/plain"));
    QVERIFY(w);
    std::shared_ptr<Window> handle = app_->window("settling");
    QVERIFY(handle->show().ok());
    QTRY_VERIFY(w->isVisible());
    // The page goes hidden at once and the window counts as hidden; the window itself follows.
    QVERIFY(handle->hide().ok());
    QVERIFY(!w->page()->isVisible());
    QCOMPARE(handle->is_visible().value(), false);
    QTRY_VERIFY(!w->isVisible());
    // Shown again before the window has gone, it stays shown: the pending hide is dropped.
    QVERIFY(handle->show().ok());
    QTRY_VERIFY(w->isVisible());
    QVERIFY(handle->hide().ok());
    QVERIFY(handle->show().ok());
    QVERIFY(w->isVisible());
    QVERIFY(w->page()->isVisible());
    QCOMPARE(handle->is_visible().value(), true);
}

// Closed to the tray and brought back a moment later (a notification clicked at once), the
// window is the active one again, with the keyboard focus in its page.
void TestQtPlatform::shown_at_once_after_its_hide_the_window_is_active() {
    WindowWidget* w = open("reactivated", server_.url("/plain"));
    QVERIFY(w);
    std::shared_ptr<Window> handle = app_->window("reactivated");
    QVERIFY(handle->show().ok() && handle->set_focus().ok());
    QTRY_VERIFY_WITH_TIMEOUT(handle->is_focused().value(), 10000);
    QVERIFY(handle->hide().ok());
    QTRY_VERIFY(!w->isVisible());
    QVERIFY(handle->show().ok() && handle->set_focus().ok());
    QTRY_VERIFY_WITH_TIMEOUT(handle->is_focused().value(), 5000);
    QVERIFY(w->view()->hasFocus());
}

// Hidden, the page is now and then frozen for a moment (the engine purges its garbage then) and
// resumed at once: it keeps working, and a visible page is never frozen.
void TestQtPlatform::hidden_page_is_purged_and_keeps_working() {
    WindowWidget* w = open("purged", server_.url("/working"));
    QVERIFY(w);
    std::shared_ptr<Window> handle = app_->window("purged");
    QVERIFY(handle->show().ok());
    QTRY_VERIFY(w->isVisible());
    QVERIFY(!w->hidden_page_purge().running());
    QVERIFY(handle->hide().ok());
    QVERIFY(w->hidden_page_purge().running());
    QVERIFY(handle->show().ok());
    QVERIFY(!w->hidden_page_purge().running());
    QVERIFY(handle->hide().ok());
    QTRY_VERIFY(!w->isVisible());

    // The window's own purge runs every few minutes; this one, on the same page, every 100 ms.
    HiddenPagePurge purge(w->page(), std::chrono::milliseconds(100));
    const auto seen = [&](const char* key) {
        return test::evaluate(w->page(), QStringLiteral("__seen.%1").arg(QLatin1String(key)))
            .toInt();
    };
    const int ticks_before = seen("ticks");
    purge.start();
    QTRY_VERIFY_WITH_TIMEOUT(purge.purges() >= 3, 10000);
    purge.stop();
    const int purges = purge.purges();
    QTRY_COMPARE(seen("resume"), purges);
    QCOMPARE(seen("freeze"), purges);
    QCOMPARE(w->page()->lifecycleState(), QWebEnginePage::LifecycleState::Active);
    const int ticks_after = seen("ticks");
    QVERIFY2(ticks_after > ticks_before, "the hidden page stopped working");
    QTRY_VERIFY(seen("ticks") > ticks_after);

    // Stopped while the page is frozen (shown in that moment), the page is resumed at once.
    QMetaObject::Connection stop_at_freeze = connect(
        w->page(), &QWebEnginePage::lifecycleStateChanged, &purge,
        [&](QWebEnginePage::LifecycleState state) {
            if (state == QWebEnginePage::LifecycleState::Frozen) {
                purge.stop();
                QCOMPARE(w->page()->lifecycleState(), QWebEnginePage::LifecycleState::Active);
            }
        });
    purge.start();
    QTRY_COMPARE(purge.purges(), purges + 1);
    QVERIFY(!purge.running());
    QCOMPARE(w->page()->lifecycleState(), QWebEnginePage::LifecycleState::Active);
    disconnect(stop_at_freeze);

    // A page that is shown again is left alone.
    QVERIFY(handle->show().ok());
    QTRY_VERIFY(w->isVisible());
    purge.start();
    QTest::qWait(500);
    purge.stop();
    QCOMPARE(purge.purges(), purges + 1);
    QCOMPARE(seen("freeze"), purges + 1);
}

void TestQtPlatform::overlay_is_drawn_into_the_window_icon() {
    WindowWidget* w = open("overlay", server_.url("/plain"));
    QVERIFY(w);
    std::shared_ptr<Window> handle = app_->window("overlay");
    const auto icon_image = [w] { return w->windowIcon().pixmap(64, 64).toImage().scaled(64, 64); };
    const QImage plain = icon_image();
    QVERIFY(handle->set_overlay(solid_image(32, 220, 38, 38)).ok());
    const QImage badged = icon_image();
    QCOMPARE(badged.pixelColor(56, 56), QColor(220, 38, 38));
    QCOMPARE(badged.pixelColor(8, 8), plain.pixelColor(8, 8));
    // The same overlay again sets no new icon; another one does.
    const qint64 badged_key = w->windowIcon().cacheKey();
    QVERIFY(handle->set_overlay(solid_image(32, 220, 38, 38)).ok());
    QCOMPARE(w->windowIcon().cacheKey(), badged_key);
    QVERIFY(handle->set_overlay(solid_image(32, 37, 99, 235)).ok());
    QVERIFY(w->windowIcon().cacheKey() != badged_key);
    QCOMPARE(icon_image().pixelColor(56, 56), QColor(37, 99, 235));
    QVERIFY(handle->set_overlay(std::nullopt).ok());
    QCOMPARE(icon_image().pixelColor(56, 56), plain.pixelColor(56, 56));
}

void TestQtPlatform::menu_items_and_tray() {
    auto open_item =
        app_->create_menu_item({MenuItemSpec::Kind::Plain, "open", "Abrir & ver", true, false});
    auto check =
        app_->create_menu_item({MenuItemSpec::Kind::Check, "autostart", "Iniciar", true, true});
    auto sep1 = app_->create_menu_item({MenuItemSpec::Kind::Separator, "", "", true, false});
    auto sep2 = app_->create_menu_item({MenuItemSpec::Kind::Separator, "", "", true, false});
    QVERIFY(open_item && check && sep1 && sep2);
    QVERIFY((*sep1)->id() != (*sep2)->id());
    QVERIFY(!(*sep1)->id().empty());
    auto* open_action = dynamic_cast<QtMenuItem*>(open_item->get())->action();
    auto* check_action = dynamic_cast<QtMenuItem*>(check->get())->action();
    QCOMPARE(open_action->text(), QStringLiteral("Abrir && ver"));
    QVERIFY(!open_action->isCheckable());
    QVERIFY(check_action->isCheckable());
    QVERIFY(check_action->isChecked());
    QVERIFY(!(*open_item)->set_checked(true).ok());
    std::atomic<bool> unchecked{false};
    std::thread checker([&] { unchecked = (*check)->set_checked(false).ok(); });
    QTRY_VERIFY_WITH_TIMEOUT(unchecked.load(), 10000);
    checker.join();
    QVERIFY(!check_action->isChecked());

    std::vector<std::string> menu_ids;
    TraySpec spec;
    spec.id = "ruvia";
    spec.icon = solid_image(16, 0, 128, 0);
    spec.tooltip = "RUVIA";
    spec.menu = {*open_item, *check, *sep1};
    spec.on_menu = [&](App& app, const std::string& id) {
        QCOMPARE(&app, app_.get());
        menu_ids.push_back(id);
    };
    auto tray = app_->create_tray(spec);
    QVERIFY(tray);
    QCOMPARE(app_->tray("ruvia"), *tray);
    QVERIFY(!app_->tray("other"));
    QVERIFY(!app_->create_tray(spec).ok()); // same identifier again

    auto* qt_tray = dynamic_cast<QtTray*>(tray->get());
    QCOMPARE(qt_tray->menu()->actions().size(), 3);
    QVERIFY(qt_tray->menu()->actions()[2]->isSeparator());
    QCOMPARE(qt_tray->icon()->toolTip(), QStringLiteral("RUVIA"));
    QVERIFY((*tray)->set_tooltip("RUVIA · 3 por ler").ok());
    QCOMPARE(qt_tray->icon()->toolTip(), QStringLiteral("RUVIA · 3 por ler"));

    open_action->trigger();
    check_action->trigger();
    QCOMPARE(menu_ids, (std::vector<std::string>{"open", "autostart"}));

    TraySpec empty_icon = spec;
    empty_icon.id = "no-icon";
    empty_icon.icon = {};
    QVERIFY(!app_->create_tray(empty_icon).ok());
}

void TestQtPlatform::tray_activation_maps_to_tray_events_data() {
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("button");
    using K = TrayEvent::Kind;
    using B = TrayEvent::Button;
    QTest::addRow("left") << int(QSystemTrayIcon::Trigger) << int(K::Click) << int(B::Left);
    QTest::addRow("middle") << int(QSystemTrayIcon::MiddleClick) << int(K::Click) << int(B::Middle);
    QTest::addRow("double") << int(QSystemTrayIcon::DoubleClick) << int(K::DoubleClick)
                            << int(B::Left);
    QTest::addRow("right") << int(QSystemTrayIcon::Context) << int(K::Click) << int(B::Right);
}

void TestQtPlatform::tray_activation_maps_to_tray_events() {
    QFETCH(int, reason);
    QFETCH(int, kind);
    QFETCH(int, button);
    std::vector<TrayEvent> events;
    TraySpec spec;
    spec.id = std::string("events-") + QTest::currentDataTag();
    spec.icon = solid_image(16, 0, 0, 128);
    spec.on_event = [&](Tray& tray, const TrayEvent& event) {
        QCOMPARE(tray.id(), spec.id);
        events.push_back(event);
    };
    auto tray = app_->create_tray(spec);
    QVERIFY(tray);
    auto* qt_tray = dynamic_cast<QtTray*>(tray->get());
    Q_EMIT qt_tray->icon()->activated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(events.size(), std::size_t(1));
    QCOMPARE(int(events[0].kind), kind);
    QCOMPARE(int(events[0].button), button);
    QCOMPARE(events[0].state, TrayEvent::State::Up);
}

void TestQtPlatform::exit_status_passes_through_run() {
    // The setup step runs once, when the loop first starts; it asks to exit from a worker.
    std::atomic<int> setups{0};
    hooks.setup = [&](const AppHandle& app) {
        ++setups;
        if (!app->on_event_loop()) {
            return Status(make_error("setup ran off the event loop"));
        }
        std::thread([app] { app->exit(7); }).detach();
        return Status::success();
    };
    QCOMPARE(application_.run(), 7);
    QCOMPARE(setups.load(), 1);
}

int main(int argc, char** argv) {
    test::PlatformTestEnvironment environment;
    if (!environment.start()) {
        return 1;
    }
    ::setenv("LC_ALL", "pt_PT.UTF-8", 1);
    ::setenv("XDG_RUNTIME_DIR", environment.home().c_str(), 1);

    register_local_scheme();
    const std::filesystem::path data_dir = environment.home() / "data";
    QtBuilder builder(argc, argv, test::fake_factories(data_dir));
    builder.add_single_instance([](App&, const std::vector<std::string>&, const std::string&) {});
    builder.set_command_handler([](App&, const Invocation& call) -> CommandReply {
        std::function<CommandReply(const Invocation&)> reply;
        {
            std::lock_guard lock(hooks.mutex);
            hooks.calls.push_back(call);
            reply = hooks.reply;
        }
        return reply ? reply(call) : CommandReply(std::string("null"));
    });
    builder.set_window_event_handler([](Window& window, WindowEvent& event) {
        std::lock_guard lock(hooks.mutex);
        hooks.window_events.emplace_back(window.label(), event.kind);
        for (const auto& keep : hooks.keep_open) {
            if (keep == window.label()) {
                event.prevent_close = true;
            }
        }
    });
    builder.set_setup(
        [](const AppHandle& app) { return hooks.setup ? hooks.setup(app) : Status::success(); });
    auto built = builder.build(test_context());
    if (!built || !built->application) {
        std::fprintf(stderr, "build failed: %s\n",
                     built ? "second instance" : built.error().text.c_str());
        return 1;
    }
    int status = 0;
    {
        TestQtPlatform test(*built->application);
        status = QTest::qExec(&test, argc, argv);
    }
    built->application.reset();
    // Persistent cookies reach the disk by the time the application has ended.
    QFile cookies(QString::fromStdString((data_dir / "webview" / "Cookies").string()));
    if (status == 0 &&
        (!cookies.open(QIODevice::ReadOnly) || !cookies.readAll().contains("ruvia_persisted"))) {
        std::fprintf(stderr, "FAIL: the session cookie was not stored in %s\n",
                     cookies.fileName().toLocal8Bit().constData());
        status = 1;
    }
    return status;
}

#include "TestQtPlatform.moc"
