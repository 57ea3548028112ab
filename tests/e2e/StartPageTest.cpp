// The embedded start page in the real shell: how long the opening lasts, when it leaves for
// the login page and with which address, the offline notice and its retries, reduced motion
// and the dark scheme. One shell runs for the whole program; each case opens the start page
// again through the DevTools protocol and watches the loopback server that plays the
// organisation's.

#include "support/DesktopSession.h"
#include "support/DevToolsClient.h"
#include "support/Wait.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QtTest>

using namespace ruvia::test;

namespace {

const QString start_url = QStringLiteral("ruvia://localhost/index.html");

// One request as the server reported it. arrivals() filters on path, while base_url_forms()
// compares target, so that the address the page really asked for is tested.
struct Arrival {
    QString path;
    QString target;
    QByteArray fetch_mode;
    qint64 at_ms = 0; ///< wall clock, ms since the epoch
};

// "#rrggbb" as the computed-style form "rgb(r, g, b)".
QString css_rgb(const QString& hex) {
    // Channel i takes the two digits at 1 + 2 * i: "#0a121b" gives 0a, 12 and 1b, hence "rgb(10,
    // 18, 27)".
    const auto channel = [&](int i) { return hex.mid(1 + 2 * i, 2).toInt(nullptr, 16); };
    return QStringLiteral("rgb(%1, %2, %3)").arg(channel(0)).arg(channel(1)).arg(channel(2));
}

} // namespace

// Qt Test runs the slots in the order declared, with initTestCase() first and cleanup() after each
// case and each data row. Shell, server responses and arrivals_ are shared, so a case sets its own
// responses and media before open_start_page().
class StartPageTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void answer_at_once_leaves_after_the_opening();
    void answer_after_five_seconds_leaves_at_once();
    void probe_answer_of_any_status_leads_to_login_data();
    void probe_answer_of_any_status_leads_to_login();
    void base_url_forms_data();
    void base_url_forms();
    void failing_server_url_counts_as_failed_attempt();
    void unreachable_shows_notice_and_retries();
    void retry_button_cancels_the_pending_retry();
    void reduced_motion();
    void colour_scheme_data();
    void colour_scheme();

  private:
    // Opens the start page in the main window; *page_start_ms is its time origin.
    bool open_start_page(qint64* page_start_ms);
    QList<Arrival> arrivals(const QString& path) const;
    bool wait_for_arrivals(const QString& path, int count, int timeout_ms);
    QJsonValue eval(const QString& expression) { return devtools_.value_of(expression); }
    bool offline_visible();
    bool emulate(const QString& reduced_motion, const QString& scheme);
    QString override_server_url(const QString& answer);
    void remove_override(const QString& identifier);

    DesktopSession session_;
    std::unique_ptr<ShellProcess> shell_;
    DevToolsClient devtools_;
    // Requests since the last open_start_page(), in the order received; filled by the lambda
    // connected in initTestCase().
    QList<Arrival> arrivals_;
};

// Responses and request listener must be in place before the shell starts, because it probes the
// server on its own. Otherwise the first /login could pass unrecorded and the wait at the end
// would run out.
void StartPageTest::initTestCase() {
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    HttpsServer& server = session_.server();
    server.set_response(QStringLiteral("/"),
                        HttpResponse::html("<!doctype html><title>site</title>"));
    server.set_response(QStringLiteral("/login"),
                        HttpResponse::html("<!doctype html><title>RUVIA</title>login"));
    connect(&server, &HttpsServer::request_received, this, [this](const HttpRequest& request) {
        arrivals_.append({request.path, request.target, request.header("sec-fetch-mode"),
                          QDateTime::currentMSecsSinceEpoch()});
    });
    shell_ = session_.start_shell(&error);
    QVERIFY2(shell_, qPrintable(error));
    QVERIFY2(devtools_.attach_to_page(session_.devtools_port(), QString(), &error, 60000),
             qPrintable(error));
    // The first start goes through the start page to the login page by itself.
    QVERIFY2(wait_for_arrivals(QStringLiteral("/login"), 1, 60000),
             qPrintable(shell_->standard_error()));
}

// Runs after failed cases too, so the page may still be probing or showing the notice. The prompt
// response for "/" is set before the click below, so that the attempt it starts can succeed.
void StartPageTest::cleanup() {
    emulate(QStringLiteral("no-preference"), QStringLiteral("light"));
    session_.server().set_response(QStringLiteral("/"),
                                   HttpResponse::html("<!doctype html><title>site</title>"));
    // Leave every case on the login page, so that no attempt of one case runs into the next.
    if (!eval(QStringLiteral("location.href")).toString().endsWith(QStringLiteral("/login"))) {
        // The guard skips a page without the button. Clicking starts a fresh attempt at once,
        // instead of waiting for a hanging probe to time out (8 seconds) and the retry after it
        // (10 more).
        eval(QStringLiteral(
            "document.getElementById('retry') && document.getElementById('retry').click()"));
        // The result is dropped: a page that stays put for 15 seconds does not fail the case just
        // finished. "/base/login" also ends in "/login" and so counts as the login page.
        wait_until(
            [&] {
                return eval(QStringLiteral("location.href"))
                    .toString()
                    .endsWith(QStringLiteral("/login"));
            },
            15000);
    }
}

// Clears the recorded requests before navigating, so the counts in wait_for_arrivals() begin at
// this opening. On failure it returns false and leaves *page_start_ms as it was.
bool StartPageTest::open_start_page(qint64* page_start_ms) {
    arrivals_.clear();
    QString error;
    if (!devtools_.navigate(start_url, &error)) {
        qWarning("navigate: %s", qPrintable(error));
        return false;
    }
    QJsonValue state;
    const bool on_start_page = wait_until(
        [&] {
            // Address and time origin come from one evaluation, so both belong to the same
            // document; two calls could straddle the navigation and mix the old page's time with
            // the new page's address.
            state = eval(QStringLiteral("JSON.stringify([location.href, performance.timeOrigin])"));
            // The value is the text of a JSON array, so the prefix includes the bracket and quote.
            // While the former page still answers, the prefix differs and the wait goes on.
            return state.toString().startsWith(QStringLiteral("[\"") + start_url);
        },
        10000);
    if (!on_start_page)
        return false;
    *page_start_ms =
        qint64(QJsonDocument::fromJson(state.toString().toUtf8()).array().at(1).toDouble());
    return true;
}

// Matches the whole path, so "/base" does not find "/base/". Returns copies in order of arrival:
// index 0 is the first request since the page was opened, index 1 the second.
QList<Arrival> StartPageTest::arrivals(const QString& path) const {
    QList<Arrival> out;
    for (const Arrival& a : arrivals_) {
        if (a.path == path)
            out.append(a);
    }
    return out;
}

// Requests that came before the call count too, and more than count also passes, so cases that
// allow no extra request compare the size afterwards. False means the time ran out, which
// retry_button_cancels_the_pending_retry() uses to show that nothing came.
bool StartPageTest::wait_for_arrivals(const QString& path, int count, int timeout_ms) {
    return wait_until([&] { return arrivals(path).size() >= count; }, timeout_ms);
}

// offsetParent is null when the element or an ancestor has display none, which the hidden
// attribute on the element alone would not reveal. A page without the element, such as the login
// page, gives false.
bool StartPageTest::offline_visible() {
    return eval(QStringLiteral("(() => { const o = document.getElementById('offline');"
                               " return !!o && !o.hidden && o.offsetParent !== null; })()"))
        .toBool();
}

bool StartPageTest::emulate(const QString& reduced_motion, const QString& scheme) {
    QString error;
    return devtools_.set_emulated_media({{QStringLiteral("prefers-reduced-motion"), reduced_motion},
                                         {QStringLiteral("prefers-color-scheme"), scheme}},
                                        &error);
}

void StartPageTest::answer_at_once_leaves_after_the_opening() {
    qint64 start = 0;
    QVERIFY(open_start_page(&start));
    QVERIFY(wait_for_arrivals(QStringLiteral("/login"), 1, 15000));
    const auto probes = arrivals(QStringLiteral("/"));
    QCOMPARE(probes.size(), 1);
    // The start page has another origin than the server. A no-cors fetch needs no CORS headers
    // there, and its opaque response hides the status from the page, so any HTTP answer means
    // reachable.
    QCOMPARE(probes[0].fetch_mode, QByteArray("no-cors"));
    const qint64 left_after = arrivals(QStringLiteral("/login")).first().at_ms - start;
    QVERIFY2(left_after >= 3500, qPrintable(QString::number(left_after)));
    // Left when the opening ended, not after a failed attempt and its 10-second retry.
    QVERIFY2(left_after < 8000, qPrintable(QString::number(left_after)));
    // The server sees the request before the browser commits the new page, so the address is
    // polled rather than read once.
    QTRY_COMPARE_WITH_TIMEOUT(eval(QStringLiteral("location.href")).toString(),
                              DesktopSession::server_base_url() + QStringLiteral("/login"), 10000);

    // The start page replaced itself: no history entry leads back to it.
    QString error;
    const auto history = devtools_.call(QStringLiteral("Page.getNavigationHistory"), {}, &error);
    QVERIFY2(history, qPrintable(error));
    for (const QJsonValue entry : history->value(QStringLiteral("entries")).toArray()) {
        QVERIFY2(!entry.toObject().value(QStringLiteral("url")).toString().startsWith(start_url),
                 "the start page is still in the history");
    }
}

// Five seconds lies between the 3.5-second opening and the 8-second limit of the probe, so the
// first attempt succeeds and the answer alone decides when the page leaves.
void StartPageTest::answer_after_five_seconds_leaves_at_once() {
    HttpResponse slow = HttpResponse::html("<!doctype html><title>site</title>");
    slow.delay_ms = 5000;
    session_.server().set_response(QStringLiteral("/"), slow);
    qint64 start = 0;
    QVERIFY(open_start_page(&start));
    QVERIFY(wait_for_arrivals(QStringLiteral("/login"), 1, 20000));
    QCOMPARE(arrivals(QStringLiteral("/")).size(), 1);
    // Time from the answer to the /login request. A probe at 300 and /login at 5400 give 5400 -
    // (300 + 5000) = 100; a page that began its opening at the answer would give at least 3500.
    const qint64 after_answer = arrivals(QStringLiteral("/login")).first().at_ms -
                                (arrivals(QStringLiteral("/")).first().at_ms + 5000);
    // The opening was over when the answer came: no second wait of 3.5 seconds.
    QVERIFY2(after_answer < 2000, qPrintable(QString::number(after_answer)));
}

void StartPageTest::probe_answer_of_any_status_leads_to_login_data() {
    QTest::addColumn<int>("status");
    QTest::addRow("404") << 404;
    QTest::addRow("500") << 500;
    QTest::addRow("redirect") << 302;
}

void StartPageTest::probe_answer_of_any_status_leads_to_login() {
    QFETCH(int, status);
    HttpResponse answer = status == 302
                              ? HttpResponse::redirect("/elsewhere")
                              : HttpResponse::html("<!doctype html><title>erro</title>", status);
    session_.server().set_response(QStringLiteral("/"), answer);
    QVERIFY(emulate(QStringLiteral("reduce"), QStringLiteral("light")));
    qint64 start = 0;
    QVERIFY(open_start_page(&start));
    QVERIFY(wait_for_arrivals(QStringLiteral("/login"), 1, 15000));
    QVERIFY(!offline_visible());
}

// The probe asks for the configured address as it is, while the login address is joined with
// exactly one slash: "/base" and "/base/" both lead to "/base/login". An address without a path is
// requested as "/".
void StartPageTest::base_url_forms_data() {
    const QString base = DesktopSession::server_base_url();
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("probeTarget");
    QTest::addColumn<QString>("loginTarget");
    QTest::addRow("no slash") << base << QStringLiteral("/") << QStringLiteral("/login");
    QTest::addRow("trailing slash")
        << base + QStringLiteral("/") << QStringLiteral("/") << QStringLiteral("/login");
    QTest::addRow("path") << base + QStringLiteral("/base") << QStringLiteral("/base")
                          << QStringLiteral("/base/login");
    QTest::addRow("path and slash") << base + QStringLiteral("/base/") << QStringLiteral("/base/")
                                    << QStringLiteral("/base/login");
}

void StartPageTest::base_url_forms() {
    QFETCH(QString, baseUrl);
    QFETCH(QString, probeTarget);
    QFETCH(QString, loginTarget);
    session_.server().set_response(QStringLiteral("/base"),
                                   HttpResponse::html("<!doctype html>base"));
    session_.server().set_response(QStringLiteral("/base/"),
                                   HttpResponse::html("<!doctype html>base"));
    session_.server().set_response(QStringLiteral("/base/login"),
                                   HttpResponse::html("<!doctype html>login"));
    // Lets the JSON writer quote and escape the address as a script literal. The array ["x"] loses
    // its first and last character, the brackets, and leaves "x" with its quotes.
    const QString literal = QString::fromUtf8(
        QJsonDocument(QJsonArray{baseUrl}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
    const QString identifier =
        override_server_url(QStringLiteral("Promise.resolve(%1)").arg(literal));
    QVERIFY(!identifier.isEmpty());
    QVERIFY(emulate(QStringLiteral("reduce"), QStringLiteral("light")));

    qint64 start = 0;
    // The results wait in variables until the override is gone, because a failing QVERIFY returns
    // from the function at once and would leave the script active for later cases.
    const bool opened = open_start_page(&start);
    const bool left = opened && wait_until(
                                    [&] {
                                        for (const Arrival& a : arrivals_) {
                                            // Looks at the end of the target, so that a wrongly
                                            // joined address such as "/base//login" ends the wait
                                            // too and appears in the comparison below instead of
                                            // as a timeout.
                                            if (a.target.endsWith(QStringLiteral("login")))
                                                return true;
                                        }
                                        return false;
                                    },
                                    15000);
    remove_override(identifier);
    QVERIFY(opened);
    QVERIFY(left);
    QStringList targets;
    for (const Arrival& a : arrivals_)
        targets << a.target;
    // The browser may ask for the icon on its own at any moment, which would upset the exact list.
    targets.removeAll(QStringLiteral("/favicon.ico"));
    // Comparing the whole list checks the order and the number as well: one probe, then one login
    // request and nothing else.
    QCOMPARE(targets, QStringList({probeTarget, loginTarget}));
    QTRY_COMPARE_WITH_TIMEOUT(eval(QStringLiteral("location.href")).toString(),
                              DesktopSession::server_base_url() + loginTarget, 10000);
}

// server_url is a constant of the build. This wraps the bridge in every new document of the
// main window so that server_url answers `answer` (a script expression giving a promise; `real`
// is the bridge's own invoke), whichever of the shell's script and this one runs first. Returns
// the script's identifier, empty on failure.
QString StartPageTest::override_server_url(const QString& answer) {
    // `answer` is evaluated at each server_url call and may use c, a and real. A bridge that
    // exists already is patched in place; otherwise an accessor on window catches the later
    // assignment and patches the object as it is stored.
    const QString script =
        QStringLiteral(
            "(() => {"
            " const patch = (r) => { if (r && r.core) { const real = r.core.invoke;"
            "   r.core.invoke = (c, a) => c === 'server_url' ? (%1) : real(c, a); }"
            "   return r; };"
            " if (window.__RUVIA__) { patch(window.__RUVIA__); return; }"
            " let value;"
            " Object.defineProperty(window, '__RUVIA__', { configurable: true,"
            "   enumerable: true, get() { return value; }, set(v) { value = patch(v); } });"
            "})();")
            .arg(answer);
    QString error;
    // New-document scripts take effect only while the page domain is on.
    if (!devtools_.call(QStringLiteral("Page.enable"), {}, &error))
        return {};
    const auto added = devtools_.call(QStringLiteral("Page.addScriptToEvaluateOnNewDocument"),
                                      {{QStringLiteral("source"), script}}, &error);
    return added ? added->value(QStringLiteral("identifier")).toString() : QString();
}

// Affects documents created from now on. A page already open keeps its wrapped bridge, so a case
// can call this right after open_start_page() and still work with the override.
void StartPageTest::remove_override(const QString& identifier) {
    QString error;
    devtools_.call(QStringLiteral("Page.removeScriptToEvaluateOnNewDocument"),
                   {{QStringLiteral("identifier"), identifier}}, &error);
}

void StartPageTest::failing_server_url_counts_as_failed_attempt() {
    // The bridge refuses server_url until the test sets the flag in the page.
    const QString identifier = override_server_url(
        QStringLiteral("window.__serverUrlWorks ? real(c, a) : Promise.reject('falhou')"));
    QVERIFY(!identifier.isEmpty());
    qint64 start = 0;
    const bool opened = open_start_page(&start);
    remove_override(identifier);
    QVERIFY(opened);
    // A refused call is a failed attempt: the notice, no probe, and a retry that can succeed.
    QVERIFY(wait_until([&] { return offline_visible(); }, 5000));
    // Without an address there is nothing to probe. The notice also came within 5 seconds, sooner
    // than the 8-second limit of a probe.
    QVERIFY(arrivals(QStringLiteral("/")).isEmpty());
    // The flag is set before the click within one script, so the attempt the click starts already
    // sees it.
    eval(
        QStringLiteral("window.__serverUrlWorks = true; document.getElementById('retry').click()"));
    QVERIFY(wait_for_arrivals(QStringLiteral("/login"), 1, 10000));
    QCOMPARE(arrivals(QStringLiteral("/")).size(), 1);
}

void StartPageTest::unreachable_shows_notice_and_retries() {
    HttpResponse hanging = HttpResponse::html("<!doctype html>late");
    hanging.delay_ms = 40000;
    session_.server().set_response(QStringLiteral("/"), hanging);
    qint64 start = 0;
    QVERIFY(open_start_page(&start));
    QVERIFY(!offline_visible());
    QVERIFY(wait_for_arrivals(QStringLiteral("/"), 1, 10000));
    const qint64 first_probe = arrivals(QStringLiteral("/")).first().at_ms;

    // The probe gives up after 8 seconds: the notice appears, under the name.
    QVERIFY(wait_until([&] { return offline_visible(); }, 15000));
    const qint64 notice_at = QDateTime::currentMSecsSinceEpoch();
    // The limit is 8000 ms, but the server stamps the request a little after the page sent it, so
    // the measured gap may fall short; 500 ms are allowed for that.
    QVERIFY2(notice_at - first_probe >= 7500, qPrintable(QString::number(notice_at - first_probe)));
    QCOMPARE(
        eval(QStringLiteral("document.querySelector('#offline strong').textContent")).toString(),
        QStringLiteral("Sem ligação ao RUVIA"));
    QCOMPARE(eval(QStringLiteral("document.getElementById('retry').textContent")).toString(),
             QStringLiteral("Tentar de novo"));
    QVERIFY(
        eval(QStringLiteral("document.getElementById('offline').getBoundingClientRect().top >"
                            " document.querySelector('.brand h1').getBoundingClientRect().bottom"))
            .toBool());
    QString error;
    devtools_.capture_screenshot(
        DesktopSession::artifact_path(QStringLiteral("start-page-offline.png")), &error);

    // Ten seconds later it tries again by itself; the server answers now, and the page leaves
    // at once (the opening is long over).
    session_.server().set_response(QStringLiteral("/"), HttpResponse::html("<!doctype html>site"));
    QVERIFY(wait_for_arrivals(QStringLiteral("/"), 2, 15000));
    const qint64 second_probe = arrivals(QStringLiteral("/"))[1].at_ms;
    // 8000 ms until the first attempt gives up plus 10000 ms of waiting make 18000, less the same
    // 500 ms allowance.
    QVERIFY2(second_probe - first_probe >= 17500,
             qPrintable(QString::number(second_probe - first_probe)));
    QVERIFY(wait_for_arrivals(QStringLiteral("/login"), 1, 5000));
    QVERIFY(arrivals(QStringLiteral("/login")).first().at_ms - second_probe < 2000);
}

void StartPageTest::retry_button_cancels_the_pending_retry() {
    HttpResponse hanging = HttpResponse::html("<!doctype html>late");
    hanging.delay_ms = 40000;
    session_.server().set_response(QStringLiteral("/"), hanging);
    qint64 start = 0;
    QVERIFY(open_start_page(&start));
    QVERIFY(wait_until([&] { return offline_visible(); }, 15000));

    // Pressing the button starts one attempt at once and hides the notice during it.
    const QJsonValue hidden_after_click =
        eval(QStringLiteral("(() => { document.getElementById('retry').click(); return "
                            "document.getElementById('offline').hidden; })()"));
    // Click and reading share one script, so the value is the state right after the click handler,
    // before the new attempt can have ended.
    QCOMPARE(hidden_after_click.toBool(), true);
    const qint64 clicked_at = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(wait_for_arrivals(QStringLiteral("/"), 2, 3000));
    QVERIFY(arrivals(QStringLiteral("/"))[1].at_ms - clicked_at < 2000);

    // That attempt fails again after 8 seconds. The retry that was pending when the button was
    // pressed (due about 10 seconds after the first notice) must not run: the next attempt is
    // 10 seconds after the second notice.
    QVERIFY(wait_until([&] { return offline_visible(); }, 12000));
    // With the first notice and the click at about N, the second notice comes at N + 8 s. Six
    // seconds more reach N + 14 s: the old retry, due at N + 10 s, would be caught, while the
    // proper one at N + 18 s is still to come.
    QVERIFY(!wait_for_arrivals(QStringLiteral("/"), 3, 6000));
    QCOMPARE(arrivals(QStringLiteral("/")).size(), 2);

    session_.server().set_response(QStringLiteral("/"), HttpResponse::html("<!doctype html>site"));
    eval(QStringLiteral("document.getElementById('retry').click()"));
    QVERIFY(wait_for_arrivals(QStringLiteral("/login"), 1, 5000));
    QCOMPARE(arrivals(QStringLiteral("/")).size(), 3);
}

void StartPageTest::reduced_motion() {
    QVERIFY(emulate(QStringLiteral("reduce"), QStringLiteral("light")));
    qint64 start = 0;
    QVERIFY(open_start_page(&start));
    QVERIFY(wait_for_arrivals(QStringLiteral("/login"), 1, 10000));
    const qint64 left_after = arrivals(QStringLiteral("/login")).first().at_ms - start;
    QVERIFY2(left_after >= 400, qPrintable(QString::number(left_after)));
    QVERIFY2(left_after < 3500, qPrintable(QString::number(left_after)));

    // A slow server keeps the page long enough to look at it: no orbit, track or halo, and the
    // mark, name and tagline are there at once, without animation.
    HttpResponse slow = HttpResponse::html("<!doctype html>site");
    slow.delay_ms = 3000;
    session_.server().set_response(QStringLiteral("/"), slow);
    // Clears arrivals_ again, so the last wait for /login refers to this second opening and not to
    // the first.
    QVERIFY(open_start_page(&start));
    const QJsonValue styles = eval(
        QStringLiteral("JSON.stringify(['.track', '.ring', '.halo', '.mark', '.brand'].map((s) => {"
                       " const c = getComputedStyle(document.querySelector(s));"
                       " return [c.display, c.animationName, c.opacity]; }))"));
    // One triple of display, animation name and opacity per selector, in the order queried. Ring
    // and halo keep their animation names in the computed style, but with display none they run no
    // animation.
    QCOMPARE(styles.toString(),
             QStringLiteral(
                 "[[\"none\",\"none\",\"1\"],[\"none\",\"orbit\",\"1\"],[\"none\",\"halo\",\"0\"],"
                 "[\"block\",\"none\",\"1\"],[\"block\",\"none\",\"1\"]]"));
    QString error;
    devtools_.capture_screenshot(
        DesktopSession::artifact_path(QStringLiteral("start-page-reduced-motion.png")), &error);
    QVERIFY(wait_for_arrivals(QStringLiteral("/login"), 1, 10000));
}

// The palette column lists --bg, --card, --ink, --muted and --line in the order the case's script
// joins them, with single spaces, since it is compared as one string.
void StartPageTest::colour_scheme_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("palette");
    QTest::addColumn<QString>("button");
    QTest::addRow("light") << QStringLiteral("light")
                           << QStringLiteral("#f4f6f9 #ffffff #0c191f #5b6675 #cfd7e1")
                           << QStringLiteral("rgb(11, 58, 117)");
    QTest::addRow("dark") << QStringLiteral("dark")
                          << QStringLiteral("#0a121b #111c28 #e6edf3 #93a1b0 #2c3d50")
                          << QStringLiteral("rgb(24, 119, 242)");
}

void StartPageTest::colour_scheme() {
    QFETCH(QString, scheme);
    QFETCH(QString, palette);
    QFETCH(QString, button);
    HttpResponse slow = HttpResponse::html("<!doctype html>site");
    slow.delay_ms = 3000;
    session_.server().set_response(QStringLiteral("/"), slow);
    QVERIFY(emulate(QStringLiteral("no-preference"), scheme));
    qint64 start = 0;
    QVERIFY(open_start_page(&start));
    const QJsonValue values = eval(QStringLiteral(
        "(() => { const root = getComputedStyle(document.documentElement);"
        " const props = ['--bg', '--card', '--ink', '--muted', '--line'].map((p) => "
        "root.getPropertyValue(p).trim());"
        " const q = (s) => getComputedStyle(document.querySelector(s));"
        " return JSON.stringify({ palette: props.join(' '), body: q('body').backgroundColor,"
        "  ink: q('h1').color, button: q('button').backgroundColor, glow: "
        "q('.glow').backgroundColor,"
        "  halo: q('.halo').borderTopColor }); })()"));
    const QJsonObject got = QJsonDocument::fromJson(values.toString().toUtf8()).object();
    // Custom properties come back as the text written in the style sheet, so they compare with the
    // hex form; resolved colours such as backgroundColor come back as rgb(), hence css_rgb()
    // below.
    QCOMPARE(got.value(QStringLiteral("palette")).toString(), palette);
    QCOMPARE(got.value(QStringLiteral("body")).toString(),
             css_rgb(palette.section(QLatin1Char(' '), 0, 0)));
    QCOMPARE(got.value(QStringLiteral("ink")).toString(),
             css_rgb(palette.section(QLatin1Char(' '), 2, 2)));
    QCOMPARE(got.value(QStringLiteral("button")).toString(), button);
    // Glow and halo keep their colours in both schemes.
    QCOMPARE(got.value(QStringLiteral("glow")).toString(), QStringLiteral("rgb(24, 119, 242)"));
    QCOMPARE(got.value(QStringLiteral("halo")).toString(), QStringLiteral("rgb(74, 163, 255)"));
    QString error;
    devtools_.capture_screenshot(
        DesktopSession::artifact_path(QStringLiteral("start-page-%1.png").arg(scheme)), &error);
    QVERIFY(wait_for_arrivals(QStringLiteral("/login"), 1, 10000));
}

QTEST_GUILESS_MAIN(StartPageTest)
#include "StartPageTest.moc"
