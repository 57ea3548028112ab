// The navigation policy over parsed URLs, and the navigation and new-window handlers of a
// window on the platform fake.
#include "bridge/NavigationPolicy.h"
#include "platform/fake/FakePlatform.h"
#include "ruvia/BuildConfig.h"
#include "shell/Windows.h"

#include <QtTest>

using namespace ruvia;
using platform::fake::FakeApp;

namespace {

/// The server's host as the URL parser gives it, or empty when the base URL does not parse.
std::string server_host() {
    // A URL without a host gives an empty string too, so callers have a single value to test
    // before they skip.
    auto server = Url::parse(build::server_base_url);
    return server ? server->host.value_or("") : std::string();
}

/// Replaces "{server}" with the server's host and "{SERVER}" with it in upper case.
std::string expand(std::string text) {
    const std::string host = server_host();
    std::string upper = host;
    // toupper is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (auto [key, value] :
         {std::pair{std::string("{server}"), host}, std::pair{std::string("{SERVER}"), upper}}) {
        // The search restarts from the beginning after each replacement, so repeated placeholders
        // are all filled. It ends because a host does not contain the key itself.
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
            text.replace(at, key.size(), value);
    }
    return text;
}

// Must be asked of the raw row text, since expand removes the placeholders. Tests use it to skip
// just the rows that need the server's host; the others still run when the base URL does not
// parse.
bool names_server(const std::string& text) {
    return text.find("{server}") != std::string::npos || text.find("{SERVER}") != std::string::npos;
}

// Creates the main window on the local start page with both navigation handlers attached, so that
// navigate and request_new_window on the fake run the real policy. Returns null when creation
// fails; callers check that before using the window.
std::shared_ptr<platform::fake::FakeWindow> main_window(const std::shared_ptr<FakeApp>& app) {
    const auto handlers = bridge::navigation_handlers(app, &shell::open_secondary_window);
    platform::WindowSpec spec;
    spec.label = "main";
    spec.url = "ruvia://localhost/index.html";
    spec.on_navigation = handlers.on_navigation;
    spec.on_new_window = handlers.on_new_window;
    if (!app->create_window(spec))
        return nullptr;
    return app->fake_window("main");
}

// Tells windows apart by label: whatever is not "main" counts as secondary. Tests call it
// repeatedly while they wait, because such windows appear from a worker thread.
std::vector<std::shared_ptr<platform::Window>> secondary_windows(FakeApp& app) {
    std::vector<std::shared_ptr<platform::Window>> out;
    for (auto& w : app.windows())
        if (w->label() != "main")
            out.push_back(w);
    return out;
}

} // namespace

// The tests work at two levels. The policy test gives a parsed URL straight to allowed_in_window;
// the others drive a fake window and look at what results: whether the navigation proceeds, which
// windows exist and what reached the link opener. Each data function fills the rows for the test
// of the same name, with server addresses written as placeholders that the test expands.
class TestNavigationPolicy final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void policy_data();
    void policy();
    void navigation_data();
    void navigation();
    void new_window_data();
    void new_window();
    void new_window_from_other_origin_frame_data();
    void new_window_from_other_origin_frame();
    void secondary_window_carries_the_handlers();
    void handlers_outliving_the_app_refuse();
};

void TestNavigationPolicy::policy_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");

    QTest::addRow("server root") << "https://{server}/" << true;
    QTest::addRow("server path, query, fragment") << "https://{server}/a/b?c=d&e#f" << true;
    QTest::addRow("server login") << "https://{server}/login" << true;
    // Port 443 is the https default, so writing it out names the same origin; 444 and 80 below do
    // not.
    QTest::addRow("server port 443 written out") << "https://{server}:443/x" << true;
    QTest::addRow("server host in upper case") << "HTTPS://{SERVER}/x" << true;
    // User info before the @ does not change the host. The row "server as user info" is the
    // reverse case: there the server's name stands before the @ and the real host is evil.example.
    QTest::addRow("server with user info") << "https://user:secret@{server}/" << true;
    // The surrounding spaces and the embedded tab and newline must not keep this from being
    // recognised as the server's address.
    QTest::addRow("server with spaces, tab and newline") << " https://{server}/a\tb\n " << true;
    QTest::addRow("http on server host") << "http://{server}/" << false;
    QTest::addRow("server port 444") << "https://{server}:444/" << false;
    QTest::addRow("server port 80 over https") << "https://{server}:80/" << false;
    QTest::addRow("wss on server host") << "wss://{server}/" << false;
    QTest::addRow("subdomain of server") << "https://x.{server}/" << false;
    // The host has to match as a whole. With h.example as the server, h.example.evil.example
    // merely starts with it, and x.h.example in the row above merely ends with it.
    QTest::addRow("server as prefix of host") << "https://{server}.evil.example/" << false;
    QTest::addRow("server in path") << "https://evil.example/{server}/" << false;
    QTest::addRow("server as user info") << "https://{server}@evil.example/" << false;
    QTest::addRow("other host") << "https://other.example/" << false;
    QTest::addRow("blob on server")
        << "blob:https://{server}/0b5f2a1e-77aa-4f10-9d4e-2c4b8a3e6f11" << true;
    // A blob or filesystem URL is judged by the origin that made it.
    QTest::addRow("blob on other host") << "blob:https://other.example/0b5f2a1e" << false;
    QTest::addRow("blob on server over http") << "blob:http://{server}/1" << false;
    QTest::addRow("blob on the local scheme") << "blob:ruvia://localhost/1" << true;
    QTest::addRow("blob on the local host") << "blob:http://ruvia.localhost/1" << true;
    // One level is unwrapped: the inner URL here is itself a blob, which does not count as an
    // allowed origin even though the server stands further in.
    QTest::addRow("blob of a blob") << "blob:blob:https://{server}/1" << false;
    // A data URL is allowed by itself, as a row below shows, but not as the maker of a blob.
    QTest::addRow("blob of data") << "blob:data:,x" << false;
    // What follows "blob:" is no URL, so there is no origin to judge by and the answer is no.
    QTest::addRow("blob without an inner URL") << "blob:0b5f2a1e" << false;
    QTest::addRow("filesystem on server") << "filesystem:https://{server}/temporary/a" << true;
    QTest::addRow("filesystem on other host")
        << "filesystem:https://other.example/temporary/a" << false;
    // What the engine puts in place of a page it would not load never replaces ours.
    QTest::addRow("about:blank#blocked") << "about:blank#blocked" << false;
    // The fragment decides here: "#blocked" is refused, while another fragment leaves about:blank
    // allowed.
    QTest::addRow("about:blank#top") << "about:blank#top" << true;
    QTest::addRow("other about page") << "about:version" << false;
    QTest::addRow("engine error page") << "chrome-error://chromewebdata/" << false;
    QTest::addRow("data") << "data:text/html,<p>Ol\u00e1</p>" << true;
    QTest::addRow("about:blank") << "about:blank" << true;
    // Schemes compare without regard to case, here and for the local scheme below.
    QTest::addRow("ABOUT:srcdoc") << "ABOUT:srcdoc" << true;
    QTest::addRow("file") << "file:///C:/Users/utilizador/relatorio.pdf" << false;
    QTest::addRow("mailto") << "mailto:apoio@ruvia.example" << false;
    QTest::addRow("tel") << "tel:+351210000000" << false;
    QTest::addRow("javascript") << "javascript:alert(1)" << false;
    QTest::addRow("local scheme") << "ruvia://localhost/index.html" << true;
    QTest::addRow("local scheme upper case") << "RUVIA://localhost/icon.png" << true;
    QTest::addRow("asset") << "asset://localhost/ruvia-mark.png" << true;
    QTest::addRow("asset opaque") << "asset:x" << true;
    // The local host is judged more loosely than the server: the rows accept it over http, https
    // and ws, and on a port other than the default.
    QTest::addRow("local host over http, port 1234")
        << "http://ruvia.localhost:1234/index.html" << true;
    QTest::addRow("local host over https, upper case") << "https://RUVIA.LOCALHOST/" << true;
    QTest::addRow("local host over ws") << "ws://ruvia.localhost/" << true;
    QTest::addRow("local host as a prefix") << "http://ruvia.localhost.evil.example/" << false;
    QTest::addRow("subdomain of local host") << "http://evil.ruvia.localhost/" << false;
    // The trailing dot makes it a different host string, and the comparison is exact.
    QTest::addRow("local host with trailing dot") << "http://ruvia.localhost./" << false;
    QTest::addRow("ftp") << "ftp://other.example/f.txt" << false;
}

void TestNavigationPolicy::policy() {
    QFETCH(QString, url);
    const std::string text = url.toStdString();
    if (names_server(text) && server_host().empty())
        QSKIP("the server base URL of this build does not parse");
    auto parsed = Url::parse(expand(text));
    // The message is guarded by ok() as well, because the macro may evaluate it when the check
    // passes and there is then no error to read.
    QVERIFY2(parsed.ok(), parsed.ok() ? "" : parsed.error().text.c_str());
    QFETCH(bool, allowed);
    QCOMPARE(bridge::allowed_in_window(*parsed), allowed);
}

// A refused navigation has two outcomes: the address goes to the link opener, or it is dropped. An
// allowed one leaves the opener alone, so rows with proceeds true have an empty third column.
void TestNavigationPolicy::navigation_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("proceeds");
    QTest::addColumn<QString>("opened"); // what reaches the link opener; empty: nothing

    QTest::addRow("server page") << "https://{server}/inbox?x=1#top" << true << "";
    QTest::addRow("server, port 443") << "https://{server}:443/" << true << "";
    QTest::addRow("http on server host") << "http://{server}/a" << false << "http://{server}/a";
    QTest::addRow("server port 444")
        << "https://{server}:444/a" << false << "https://{server}:444/a";
    // The opener gets the parsed URL written out again, not the page's text: the scheme and host
    // become lower case, the default port 443 disappears and the space becomes %20.
    QTest::addRow("foreign site, serialised")
        << "HTTPS://Other.Example:443/a b" << false << "https://other.example/a%20b";
    // The accented letter is percent-encoded as its UTF-8 bytes, C3 A1.
    QTest::addRow("mailto") << "mailto:apoio@ruvia.example?subject=Ol\u00e1" << false
                            << "mailto:apoio@ruvia.example?subject=Ol%C3%A1";
    QTest::addRow("tel") << "tel:+351210000000" << false << "tel:+351210000000";
    // A file URL would start the program or document it names: cancelled, opened by nobody.
    QTest::addRow("file") << "file:///C:/Windows/System32/calc.exe" << false << "";
    QTest::addRow("file on a share") << "file://attacker.example/share/x.exe" << false << "";
    QTest::addRow("about:blank") << "about:blank" << true << "";
    QTest::addRow("data") << "data:,x" << true << "";
    QTest::addRow("blob on server") << "blob:https://{server}/1" << true << "";
    // A blob URL has meaning inside the browser that made it, so another program could do nothing
    // with it.
    QTest::addRow("foreign blob, opened by nobody")
        << "blob:https://other.example/1" << false << "";
    QTest::addRow("foreign filesystem") << "filesystem:https://other.example/t/x" << false << "";
    QTest::addRow("blocked, opened by nobody") << "about:blank#blocked" << false << "";
    QTest::addRow("error page") << "chrome-error://chromewebdata/" << false << "";
    QTest::addRow("local start page") << "ruvia://localhost/index.html" << true << "";
    QTest::addRow("local host over http") << "http://ruvia.localhost/index.html" << true << "";
    // Not a URL: the system's open action would take it for a file or program name.
    QTest::addRow("unparsable") << "calc.exe" << false << "";
    QTest::addRow("unparsable host") << "https://a b/" << false << "";
}

void TestNavigationPolicy::navigation() {
    QFETCH(QString, url);
    QFETCH(bool, proceeds);
    QFETCH(QString, opened);
    if ((names_server(url.toStdString()) || names_server(opened.toStdString())) &&
        server_host().empty())
        QSKIP("the server base URL of this build does not parse");
    auto app = FakeApp::create();
    auto window = main_window(app);
    QVERIFY(window);

    // Runs the on_navigation handler; the result says whether the page may load. The opener is
    // read right afterwards, so the handler must have called it by the time navigate returns.
    QCOMPARE(window->navigate(expand(url.toStdString())), proceeds);
    const auto urls = app->fake_opener().opened();
    if (opened.isEmpty()) {
        QVERIFY(urls.empty());
    } else {
        // Comparing the whole list also catches an address handed over twice.
        QCOMPARE(urls, std::vector<std::string>{expand(opened.toStdString())});
    }
    // Following a link in place must not create a window, whichever way the policy decides.
    QVERIFY(secondary_windows(*app).empty());
}

// A request ends in one of three ways: a secondary window, the link opener, or nothing. No row
// fills both the window and the opened column.
void TestNavigationPolicy::new_window_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("window"); // address of the secondary window; empty: none
    QTest::addColumn<QString>("opened");

    QTest::addRow("server page") << "https://{server}/doc/1#p2"
                                 << "https://{server}/doc/1#p2"
                                 << "";
    // The secondary window is given the normalised address: lower-case host and no :443.
    QTest::addRow("server, port 443 written out") << "https://{SERVER}:443/a"
                                                  << "https://{server}/a"
                                                  << "";
    QTest::addRow("local host over http") << "http://ruvia.localhost/index.html"
                                          << "http://ruvia.localhost/index.html"
                                          << "";
    // Stricter than in-place navigation, where the policy allows this address: as a new window,
    // the local scheme goes to the opener. The same holds for asset, while the local host over
    // http does get a window.
    QTest::addRow("local scheme goes to the opener") << "ruvia://localhost/index.html"
                                                     << ""
                                                     << "ruvia://localhost/index.html";
    QTest::addRow("asset goes to the opener") << "asset://localhost/a.png"
                                              << ""
                                              << "asset://localhost/a.png";
    QTest::addRow("foreign https") << "https://other.example/x"
                                   << ""
                                   << "https://other.example/x";
    QTest::addRow("http on server host") << "http://{server}/"
                                         << ""
                                         << "http://{server}/";
    QTest::addRow("server port 444") << "https://{server}:444/"
                                     << ""
                                     << "https://{server}:444/";
    QTest::addRow("mailto") << "mailto:a@ruvia.example"
                            << ""
                            << "mailto:a@ruvia.example";
    QTest::addRow("file dropped") << "file:///tmp/x.sh"
                                  << ""
                                  << "";
    // Being allowed in the window is not enough: about:blank, data and the server's blobs may load
    // in place, but as new windows they open nothing and reach no opener.
    QTest::addRow("about:blank dropped") << "about:blank"
                                         << ""
                                         << "";
    QTest::addRow("data dropped") << "data:text/html,x"
                                  << ""
                                  << "";
    QTest::addRow("blob on server dropped") << "blob:https://{server}/1"
                                            << ""
                                            << "";
    QTest::addRow("foreign filesystem dropped") << "filesystem:https://other.example/t/x"
                                                << ""
                                                << "";
    // A network path, not a URL. It contains the word server without braces, so it is not a
    // placeholder and the row runs on every build.
    QTest::addRow("unparsable dropped") << "\\\\server\\share\\x.exe"
                                        << ""
                                        << "";
}

void TestNavigationPolicy::new_window() {
    QFETCH(QString, url);
    QFETCH(QString, window);
    QFETCH(QString, opened);
    // All three columns are checked because a placeholder may stand in any of them.
    for (const auto& s : {url, window, opened})
        if (names_server(s.toStdString()) && server_host().empty())
            QSKIP("the server base URL of this build does not parse");
    auto app = FakeApp::create();
    auto main = main_window(app);
    QVERIFY(main);

    main->request_new_window(expand(url.toStdString()));
    if (!window.isEmpty()) {
        // Built by a detached worker thread: wait for it.
        QTRY_COMPARE_WITH_TIMEOUT(secondary_windows(*app).size(), std::size_t{1}, 5000);
        // The wait above ended with exactly one secondary window, so front() is valid and can be
        // no other.
        auto secondary = app->fake_window(secondary_windows(*app).front()->label());
        QCOMPARE(secondary->spec().url, expand(window.toStdString()));
        // rfind from position 0 can match only at the start, which makes this a prefix test: the
        // label must begin with "ruvia-".
        QVERIFY(secondary->label().rfind("ruvia-", 0) == 0);
    }
    const auto urls = app->fake_opener().opened();
    if (opened.isEmpty())
        QVERIFY(urls.empty());
    else
        QCOMPARE(urls, std::vector<std::string>{expand(opened.toStdString())});
    if (window.isEmpty())
        QVERIFY(secondary_windows(*app).empty());
    // The request must leave the main window on its own page, whatever became of the new address.
    QVERIFY(main->spec().url == "ruvia://localhost/index.html");
}

// There is no window column, since the test demands that no row opens one. The rows vary the
// address and whether the user clicked.
void TestNavigationPolicy::new_window_from_other_origin_frame_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("user_action");
    QTest::addColumn<QString>("opened");
    // Never a window of ours; a clicked link to another site goes to the browser.
    QTest::addRow("clicked foreign https")
        << "https://other.example/x" << true << "https://other.example/x";
    // From such a frame the server's address gets neither a window nor the opener, though the main
    // page could open it in a window.
    QTest::addRow("clicked server https") << "https://{server}/p" << true << "";
    // From the main page a mailto link reaches the opener; from a frame of another origin even a
    // click is not enough, and the same goes for other programs' schemes.
    QTest::addRow("clicked mailto") << "mailto:a@other.example" << true << "";
    QTest::addRow("clicked other program") << "steam://run/1" << true << "";
    // The same address as in the first row: without a click it is dropped.
    QTest::addRow("unclicked foreign https") << "https://other.example/x" << false << "";
}

void TestNavigationPolicy::new_window_from_other_origin_frame() {
    QFETCH(QString, url);
    QFETCH(bool, user_action);
    QFETCH(QString, opened);
    if (names_server(url.toStdString()) && server_host().empty())
        QSKIP("the server base URL of this build does not parse");
    auto app = FakeApp::create();
    auto main = main_window(app);
    QVERIFY(main);
    // The last argument marks the request as coming from a frame of another origin; new_window
    // leaves both extra arguments at their defaults.
    main->request_new_window(expand(url.toStdString()), user_action, true);
    // The absence of a window cannot be polled for, so the test gives a worker a fixed time to
    // build one before it looks.
    QTest::qWait(100); // a window would be built on a worker thread
    QVERIFY(secondary_windows(*app).empty());
    const auto urls = app->fake_opener().opened();
    if (opened.isEmpty())
        QVERIFY(urls.empty());
    else
        QCOMPARE(urls, std::vector<std::string>{opened.toStdString()});
}

// Uses a secondary window as the starting point, to show that it got the same handlers as the main
// one: the server's address proceeds, a foreign one is cancelled and sent to the opener, and a
// new-window request builds a further window.
void TestNavigationPolicy::secondary_window_carries_the_handlers() {
    if (server_host().empty())
        QSKIP("the server base URL of this build does not parse");
    auto app = FakeApp::create();
    auto main = main_window(app);
    QVERIFY(main);
    main->request_new_window(expand("https://{server}/a"));
    QTRY_COMPARE_WITH_TIMEOUT(secondary_windows(*app).size(), std::size_t{1}, 5000);
    auto secondary = app->fake_window(secondary_windows(*app).front()->label());

    QVERIFY(secondary->navigate(expand("https://{server}/b")));
    QVERIFY(!secondary->navigate("https://other.example/"));
    secondary->request_new_window(expand("https://{server}/c"));
    // The first secondary window is still there, so the one opened from it brings the count to
    // two.
    QTRY_COMPARE_WITH_TIMEOUT(secondary_windows(*app).size(), std::size_t{2}, 5000);
    // Exactly one entry: the three server addresses did not reach the opener.
    QCOMPARE(app->fake_opener().opened(), std::vector<std::string>{"https://other.example/"});
}

void TestNavigationPolicy::handlers_outliving_the_app_refuse() {
    auto app = FakeApp::create();
    // Kept apart from the window, whose spec gets no handlers here, so the test can call them
    // directly once the app is gone.
    const auto handlers = bridge::navigation_handlers(app, &shell::open_secondary_window);
    platform::WindowSpec spec;
    spec.label = "main";
    spec.url = "ruvia://localhost/index.html";
    QVERIFY(app->create_window(spec));
    // Fetched before the reset, because the handlers take a window by reference and one is still
    // needed afterwards.
    auto window = app->window("main");
    // Drops the test's own reference to the app. The address tried next, about:blank, is one the
    // policy allows, so a refusal can come only from the missing app.
    app.reset();
    // The handlers hold the application weakly: with it gone they cancel and do nothing.
    QVERIFY(!handlers.on_navigation(*window, {"about:blank"}));
    // With no app there is no opener left to inspect; the call just has to return without touching
    // the released app.
    handlers.on_new_window(*window, {"https://other.example/"});
}

// Runs on a core application without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestNavigationPolicy)
#include "TestNavigationPolicy.moc"
