#include "platform/LocalOrigin.h"
#include "platform/fake/FakePlatform.h"
#include "shell/LogList.h"
#include "shell/StderrCapture.h"
#include "shell/Windows.h"

#include <QTest>
#include <set>
#include <thread>

using namespace ruvia;
using platform::fake::FakeApp;

namespace {

platform::WindowHandlers counting_handlers(int* navigations, int* new_windows) {
    return {[navigations](platform::Window&, const platform::PageRequest&) {
                ++*navigations;
                return false;
            },
            [new_windows](platform::Window&, const platform::PageRequest&) { ++*new_windows; }};
}

} // namespace

class TestWindows : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void main_window_attributes() {
        auto app = FakeApp::create();
        int navigations = 0, new_windows = 0;
        QVERIFY(
            shell::create_main_window(*app, counting_handlers(&navigations, &new_windows)).ok());

        QCOMPARE(qlist(app->log()),
                 QStringList{QStringLiteral("window main create url=ruvia://localhost/index.html "
                                            "title=RUVIA size=1280x820 min=900x600 visible=1")});
        auto main = app->fake_window("main");
        QVERIFY(main);
        QCOMPARE(main->spec().url, std::string(platform::start_url));
        // The window carries the handlers it was given.
        QVERIFY(!main->navigate("https://elsewhere.example/"));
        main->request_new_window("https://elsewhere.example/");
        QCOMPARE(navigations, 1);
        QCOMPARE(new_windows, 1);
    }

    void main_window_failure_is_passed_on() {
        auto app = FakeApp::create();
        app->fail("window main create", "no web view runtime");
        const Status s = shell::create_main_window(*app, {});
        QVERIFY(!s.ok());
        QCOMPARE(s.error().text, std::string("no web view runtime"));
        QVERIFY(!app->window("main"));
    }

    void show_main_window_runs_every_step_data() {
        QTest::addColumn<QString>("failing");
        QTest::addRow("nothing fails") << QString();
        QTest::addRow("unminimize fails") << QStringLiteral("window main unminimize");
        QTest::addRow("show fails") << QStringLiteral("window main show");
        QTest::addRow("set_focus fails") << QStringLiteral("window main set_focus");
    }
    void show_main_window_runs_every_step() {
        QFETCH(QString, failing);
        auto app = FakeApp::create();
        QVERIFY(shell::create_main_window(*app, {}).ok());
        auto main = app->fake_window("main");
        main->set_minimized(true);
        main->set_visible(false);
        main->set_focused(false);
        if (!failing.isEmpty())
            app->fail(failing.toStdString(), "refused");
        app->clear_log();

        shell::show_main_window(*app);

        QCOMPARE(qlist(app->log()), (QStringList{QStringLiteral("window main unminimize"),
                                                 QStringLiteral("window main show"),
                                                 QStringLiteral("window main set_focus")}));
        QCOMPARE(main->minimized(), failing.contains(QStringLiteral("unminimize")));
        QCOMPARE(main->visible(), !failing.endsWith(QStringLiteral(" show")));
        QCOMPARE(main->focused(), !failing.contains(QStringLiteral("set_focus")));
    }

    void show_main_window_without_main_window_does_nothing() {
        auto app = FakeApp::create();
        platform::WindowSpec other;
        other.label = "ruvia-99";
        other.url = "ruvia://localhost/index.html";
        QVERIFY(app->create_window(other).ok());
        app->clear_log();
        shell::show_main_window(*app);
        QVERIFY(app->log().empty());
    }

    void show_main_window_from_another_thread() {
        auto app = FakeApp::create();
        QVERIFY(shell::create_main_window(*app, {}).ok());
        app->fake_window("main")->set_visible(false);
        std::thread worker([app] { shell::show_main_window(*app); });
        worker.join();
        QVERIFY(app->fake_window("main")->visible());
    }

    void close_interception_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("hide_fails");
        QTest::addColumn<bool>("closes");
        QTest::addRow("main is hidden") << QStringLiteral("main") << false << false;
        QTest::addRow("main stays open when hiding fails")
            << QStringLiteral("main") << true << false;
        QTest::addRow("secondary closes") << QStringLiteral("ruvia-7") << false << true;
        QTest::addRow("label only like main closes") << QStringLiteral("Main") << false << true;
    }
    void close_interception() {
        QFETCH(QString, label);
        QFETCH(bool, hide_fails);
        QFETCH(bool, closes);
        auto app = FakeApp::create();
        app->set_window_event_handler(&shell::handle_window_event);
        platform::WindowSpec spec;
        spec.label = label.toStdString();
        spec.url = "ruvia://localhost/index.html";
        QVERIFY(app->create_window(spec).ok());
        const std::string hide_key = "window " + spec.label + " hide";
        if (hide_fails)
            app->fail(hide_key, "refused");
        app->clear_log();

        auto window = app->fake_window(spec.label);
        QCOMPARE(window->request_close(), closes);

        QCOMPARE(window->closed(), closes);
        QCOMPARE(app->window(spec.label) != nullptr, !closes);
        if (closes) {
            QCOMPARE(qlist(app->log()),
                     QStringList{QString::fromStdString("window " + spec.label + " close")});
        } else {
            QCOMPARE(qlist(app->log()), QStringList{QString::fromStdString(hide_key)});
            QCOMPARE(window->visible(), hide_fails);
        }
    }

    // With no tray icon on the desktop (GNOME without its extension) a hidden window could come
    // back only by starting the program again: the close minimises it, saying why, until the
    // tray is there.
    void main_window_without_tray_is_minimised() {
        auto app = FakeApp::create();
        app->set_window_event_handler(&shell::handle_window_event);
        QVERIFY(shell::create_main_window(*app, {}).ok());
        auto window = app->fake_window("main");
        const std::string line =
            "RUVIA: sem área de notificação para o ícone: fechar a janela minimiza-a, em vez de a "
            "esconder\n";
        app->set_tray_shown(false);
        for (int close = 0; close < 2; ++close) {
            app->clear_log();
            test::StderrCapture err;
            QVERIFY(!window->request_close());
            QCOMPARE(err.text(), line);
            QCOMPARE(qlist(app->log()), QStringList{QStringLiteral("window main minimize")});
            QVERIFY(window->visible());
            QVERIFY(window->minimized());
            QVERIFY(!window->closed());
        }
        // The tray has appeared: closing hides the window again, without a word.
        window->set_minimized(false);
        app->set_tray_shown(true);
        app->clear_log();
        test::StderrCapture err;
        QVERIFY(!window->request_close());
        QCOMPARE(err.text(), std::string());
        QCOMPARE(qlist(app->log()), QStringList{QStringLiteral("window main hide")});
        QVERIFY(!window->visible());
    }

    void close_interception_ignores_other_events() {
        auto app = FakeApp::create();
        QVERIFY(shell::create_main_window(*app, {}).ok());
        platform::WindowEvent destroyed{platform::WindowEvent::Kind::Destroyed, false};
        app->clear_log();
        shell::handle_window_event(*app->window("main"), destroyed);
        QVERIFY(!destroyed.prevent_close);
        QVERIFY(app->log().empty());
    }

    void hidden_main_window_comes_back_unchanged() {
        auto app = FakeApp::create();
        app->set_window_event_handler(&shell::handle_window_event);
        QVERIFY(shell::create_main_window(*app, {}).ok());
        auto before = app->fake_window("main");
        QVERIFY(!before->request_close());
        QVERIFY(!before->visible());
        shell::show_main_window(*app);
        // The same window object (the same page) is shown again, not a new one.
        QCOMPARE(app->fake_window("main"), before);
        QVERIFY(before->visible());
        QCOMPARE(app->log_matching("window main create").size(), std::size_t(1));
    }

    // The counter is process-wide: this is the only test that opens secondary windows, so the
    // first attempt of the process takes 1.
    void secondary_window_numbers_are_never_reused() {
        auto app = FakeApp::create();
        test::StderrCapture err;
        shell::open_secondary_window(app, "https://app.ruvia.example/a", {});
        shell::open_secondary_window(app, "https://app.ruvia.example/b", {});
        app->fail("window ruvia-3 create", "the event loop refused");
        shell::open_secondary_window(app, "https://app.ruvia.example/c", {});
        shell::open_secondary_window(app, "https://app.ruvia.example/d", {});

        QCOMPARE(err.text(),
                 std::string("RUVIA: não foi possível abrir a janela: the event loop refused\n"));
        QCOMPARE(
            qlist(app->log_matching("window ")),
            (QStringList{QStringLiteral("window ruvia-1 create url=https://app.ruvia.example/a "
                                        "title=RUVIA size=1280x820 min=720x520 visible=1"),
                         QStringLiteral("window ruvia-2 create url=https://app.ruvia.example/b "
                                        "title=RUVIA size=1280x820 min=720x520 visible=1"),
                         QStringLiteral("window ruvia-3 create url=https://app.ruvia.example/c "
                                        "title=RUVIA size=1280x820 min=720x520 visible=1"),
                         QStringLiteral("window ruvia-4 create url=https://app.ruvia.example/d "
                                        "title=RUVIA size=1280x820 min=720x520 visible=1")}));
        QVERIFY(app->window("ruvia-1") && app->window("ruvia-2") && app->window("ruvia-4"));
        QVERIFY(!app->window("ruvia-3"));

        // Closing a secondary window leaves the main window alone and frees no number.
        QVERIFY(shell::create_main_window(*app, {}).ok());
        app->set_window_event_handler(&shell::handle_window_event);
        QVERIFY(app->fake_window("ruvia-1")->request_close());
        QVERIFY(app->fake_window("main")->visible());
        shell::open_secondary_window(app, "https://app.ruvia.example/e", {});
        QVERIFY(app->window("ruvia-5"));

        // Attempts from many threads at once still get distinct labels.
        std::vector<std::thread> workers;
        for (int i = 0; i < 8; ++i) {
            workers.emplace_back(
                [app] { shell::open_secondary_window(app, "https://app.ruvia.example/t", {}); });
        }
        for (auto& t : workers)
            t.join();
        std::set<std::string> labels;
        for (const auto& w : app->windows())
            labels.insert(w->label());
        for (int n = 6; n <= 13; ++n)
            QVERIFY(labels.count("ruvia-" + std::to_string(n)));
    }
};

QTEST_GUILESS_MAIN(TestWindows)
#include "TestWindows.moc"
