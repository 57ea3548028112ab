// route_last_link on the platform fake: the main window comes forward first, then the most
// recent link reaches the page hook.
#include "bridge/LastLink.h"
#include "bridge/LinkRouting.h"
#include "platform/fake/FakePlatform.h"
#include "shell/Windows.h"

#include <QtTest>

using namespace ruvia;
using platform::fake::FakeApp;

namespace {

// Each test starts from a fresh fake app. route_last_link receives the app but not the link, so
// the LastLink has to be registered with manage(last) for the route to find it. The tests change
// the link through the same shared object.
struct Fixture {
    std::shared_ptr<FakeApp> app = FakeApp::create();
    std::shared_ptr<bridge::LastLink> last = std::make_shared<bridge::LastLink>();
    // Stays null with with_main false, so no_main_window must not touch it.
    std::shared_ptr<platform::fake::FakeWindow> main;

    explicit Fixture(bool with_main = true) {
        app->manage(last);
        if (with_main) {
            platform::WindowSpec spec;
            spec.label = "main";
            spec.url = "ruvia://localhost/index.html";
            (void)app->create_window(spec);
            main = app->fake_window("main");
        }
        // The tests compare the whole log, so anything written during setup is dropped here.
        app->clear_log();
    }
};

// The literal must bring its own quotes: hook("\"x\"") gives window.__ruviaNavigate &&
// window.__ruviaNavigate("x"). The && part makes the script do nothing on a page that defines no
// hook.
std::string hook(const std::string& literal) {
    return "window.__ruviaNavigate && window.__ruviaNavigate(" + literal + ")";
}

} // namespace

class TestLinkRouting final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void without_link_only_shows();
    void routes_most_recent_link_and_keeps_it();
    void shows_before_routing_a_hidden_window();
    void link_is_written_as_a_literal();
    void no_main_window();
    void foreign_page_gets_nothing();
    void failures_are_ignored();
    void activation_on_the_notification_worker();
};

void TestLinkRouting::without_link_only_shows() {
    Fixture f;
    bridge::route_last_link(f.app, &shell::show_main_window);
    QCOMPARE(f.app->log(), (std::vector<std::string>{"window main unminimize", "window main show",
                                                     "window main set_focus"}));
    QVERIFY(f.main->scripts().empty());

    f.last->replace("https://a/1");
    f.last->replace(std::nullopt); // a later notify without a link
    bridge::route_last_link(f.app, &shell::show_main_window);
    QVERIFY(f.main->scripts().empty());
}

void TestLinkRouting::routes_most_recent_link_and_keeps_it() {
    Fixture f;
    f.last->replace("/mensagens/A");
    f.last->replace("/mensagens/B");
    bridge::route_last_link(f.app, &shell::show_main_window);
    // The second call must send the same script again: routing copies the link and does not use it
    // up.
    bridge::route_last_link(f.app, &shell::show_main_window);
    const std::string script = hook("\"/mensagens/B\"");
    QCOMPARE(f.main->scripts(), (std::vector<std::string>{script, script}));
    QCOMPARE(f.last->copy(), std::optional<std::string>("/mensagens/B"));
}

void TestLinkRouting::shows_before_routing_a_hidden_window() {
    Fixture f;
    f.main->set_visible(false);
    f.main->set_minimized(true);
    f.last->replace("x");
    bridge::route_last_link(f.app, &shell::show_main_window);
    QVERIFY(f.main->visible());
    QVERIFY(!f.main->minimized());
    QVERIFY(f.main->focused());
    // The exact log fixes the order: the window is restored, shown and focused before the eval.
    QCOMPARE(f.app->log(), (std::vector<std::string>{"window main unminimize", "window main show",
                                                     "window main set_focus",
                                                     "window main eval " + hook("\"x\"")}));
}

void TestLinkRouting::link_is_written_as_a_literal() {
    Fixture f;
    f.last->replace("/a\"b\\c\nd\u0301');alert(1);//");
    bridge::route_last_link(f.app, &shell::show_main_window);
    QCOMPARE(f.main->scripts(),
             std::vector<std::string>{hook("\"/a\\\"b\\\\c\\nd\\u{301}');alert(1);//\"")});
}

// A window with another label is no substitute for main: ruvia-1 is neither shown nor given the
// script, even though a link is waiting.
void TestLinkRouting::no_main_window() {
    Fixture f(false);
    platform::WindowSpec spec;
    spec.label = "ruvia-1";
    spec.url = "ruvia://localhost/index.html";
    (void)f.app->create_window(spec);
    f.app->clear_log();
    f.last->replace("x");
    bridge::route_last_link(f.app, &shell::show_main_window);
    QVERIFY(f.app->log().empty());
    QVERIFY(f.app->fake_window("ruvia-1")->scripts().empty());
}

void TestLinkRouting::foreign_page_gets_nothing() {
    Fixture f;
    f.last->replace("/mensagens/A?token=1");
    // Makes the fake window refuse the eval, which it logs. Showing the window does not depend on
    // whose page it holds.
    f.main->set_own_page(false);
    bridge::route_last_link(f.app, &shell::show_main_window);
    QVERIFY(f.main->scripts().empty());
    QVERIFY(f.app->logged("window main eval refused"));
    QVERIFY(f.main->visible());
    // The link stays: once a page of ours is back, the next activation routes it.
    f.main->set_own_page(true);
    bridge::route_last_link(f.app, &shell::show_main_window);
    QCOMPARE(f.main->scripts(), std::vector<std::string>{hook("\"/mensagens/A?token=1\"")});
}

void TestLinkRouting::failures_are_ignored() {
    Fixture f;
    // Every step fails, yet the eval must still be attempted, so a failed show does not stop the
    // routing.
    f.app->fail("window main unminimize", "no");
    f.app->fail("window main show", "no");
    f.app->fail("window main set_focus", "no");
    f.app->fail("window main eval", "no");
    f.last->replace("x");
    bridge::route_last_link(f.app, &shell::show_main_window);
    QVERIFY(f.app->logged("window main eval " + hook("\"x\"")));
}

void TestLinkRouting::activation_on_the_notification_worker() {
    Fixture f;
    // The handler is stored with the app's own notifications; a strong pointer in it would let the
    // app keep itself alive.
    std::weak_ptr<platform::App> weak = f.app;
    f.app->notifications().add_activation_handler([weak] {
        if (auto app = weak.lock())
            bridge::route_last_link(app, &shell::show_main_window);
    });
    f.last->replace("A");
    f.last->replace("B");
    // The scripts are compared next without waiting, which relies on this call returning after the
    // handler has run.
    f.app->fake_notifications().activate_on_worker();
    QCOMPARE(f.main->scripts(), std::vector<std::string>{hook("\"B\"")});
}

QTEST_GUILESS_MAIN(TestLinkRouting)
#include "TestLinkRouting.moc"
