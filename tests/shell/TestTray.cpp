#include "platform/fake/FakePlatform.h"
#include "shell/LogList.h"
#include "shell/Tray.h"
#include "shell/Windows.h"

#include <QTest>

using namespace ruvia;
using platform::TrayEvent;
using platform::fake::FakeApp;

namespace {

Image icon() {
    return Image{2, 2, std::vector<std::uint8_t>(16, 0xff)};
}

const QStringList show_sequence{QStringLiteral("window main unminimize"),
                                QStringLiteral("window main show"),
                                QStringLiteral("window main set_focus")};

/// An app with a main window and a built tray, its log cleared.
std::shared_ptr<FakeApp> app_with_tray(bool autostart_enabled = false) {
    auto app = FakeApp::create();
    app->fake_autostart().set_enabled(autostart_enabled);
    if (!shell::create_main_window(*app, {}).ok() || !shell::build_tray(*app, icon()).ok())
        return nullptr;
    app->clear_log();
    return app;
}

} // namespace

class TestTray : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void build_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("query_fails");
        QTest::addColumn<QString>("checked");
        QTest::addRow("autostart on") << true << false << QStringLiteral("1");
        QTest::addRow("autostart off") << false << false << QStringLiteral("0");
        QTest::addRow("state unreadable") << true << true << QStringLiteral("0");
    }
    void build() {
        QFETCH(bool, enabled);
        QFETCH(bool, query_fails);
        QFETCH(QString, checked);
        auto app = FakeApp::create();
        app->fake_autostart().set_enabled(enabled);
        if (query_fails)
            app->fail("autostart is_enabled", "access denied");

        QVERIFY(shell::build_tray(*app, icon()).ok());

        QCOMPARE(qlist(app->log()),
                 (QStringList{
                     QStringLiteral("menu open create plain label=Abrir o RUVIA"),
                     QStringLiteral("autostart is_enabled"),
                     QStringLiteral("menu autostart create check checked=") + checked +
                         QStringLiteral(" label=Iniciar com o sistema"),
                     QStringLiteral("menu quit create plain label=Sair do RUVIA"),
                     QStringLiteral("menu separator-1 create separator"),
                     QStringLiteral("tray ruvia create tooltip=RUVIA icon=2x2 menu_on_left_click=0 "
                                    "menu=open,autostart,separator-1,quit")}));
        auto tray = app->fake_tray("ruvia");
        QVERIFY(tray);
        QCOMPARE(tray->spec().icon, icon());
        QCOMPARE(tray->tooltip(), std::string("RUVIA"));
    }

    void build_without_icon_fails() {
        auto app = FakeApp::create();
        const Status s = shell::build_tray(*app, std::nullopt);
        QVERIFY(!s.ok());
        QCOMPARE(s.error().text, std::string("ícone da aplicação"));
        QVERIFY(!app->tray("ruvia"));
        QVERIFY(app->log_matching("tray ").empty());
    }

    void build_failure_is_passed_on_data() {
        QTest::addColumn<QString>("key");
        QTest::addRow("open item") << QStringLiteral("menu open create");
        QTest::addRow("check item") << QStringLiteral("menu autostart create");
        QTest::addRow("quit item") << QStringLiteral("menu quit create");
        QTest::addRow("separator") << QStringLiteral("menu separator-1 create");
        QTest::addRow("tray icon") << QStringLiteral("tray ruvia create");
    }
    void build_failure_is_passed_on() {
        QFETCH(QString, key);
        auto app = FakeApp::create();
        app->fail(key.toStdString(), "no tray");
        const Status s = shell::build_tray(*app, icon());
        QVERIFY(!s.ok());
        QCOMPARE(s.error().text, std::string("no tray"));
        QVERIFY(!app->tray("ruvia"));
        // The build stops at the failing step.
        QCOMPARE(app->log().back().rfind(key.toStdString(), 0), std::size_t(0));
    }

    void click_handler_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("shows");
        using K = TrayEvent::Kind;
        using B = TrayEvent::Button;
        using S = TrayEvent::State;
        auto row = [](const char* name, K k, B b, S s, bool shows) {
            QTest::addRow("%s", name) << int(k) << int(b) << int(s) << shows;
        };
        row("left up", K::Click, B::Left, S::Up, true);
        row("left down", K::Click, B::Left, S::Down, false);
        row("right up", K::Click, B::Right, S::Up, false);
        row("right down", K::Click, B::Right, S::Down, false);
        row("middle up", K::Click, B::Middle, S::Up, false);
        row("double click", K::DoubleClick, B::Left, S::Up, false);
        row("enter", K::Enter, B::Left, S::Up, false);
        row("move", K::Move, B::Left, S::Up, false);
        row("leave", K::Leave, B::Left, S::Up, false);
    }
    void click_handler() {
        QFETCH(int, kind);
        QFETCH(int, button);
        QFETCH(int, state);
        QFETCH(bool, shows);
        auto app = app_with_tray();
        QVERIFY(app);
        app->fake_tray("ruvia")->send(
            TrayEvent{TrayEvent::Kind(kind), TrayEvent::Button(button), TrayEvent::State(state)});
        QCOMPARE(qlist(app->log()), shows ? show_sequence : QStringList{});
    }

    void left_click_shows_hidden_window_once() {
        auto app = app_with_tray();
        QVERIFY(app);
        auto main = app->fake_window("main");
        main->set_visible(false);
        main->set_minimized(true);
        app->fake_tray("ruvia")->click(TrayEvent::Button::Left);
        QCOMPARE(qlist(app->log()), show_sequence);
        QVERIFY(main->visible() && !main->minimized() && main->focused());
    }

    void menu_open_and_quit() {
        auto app = app_with_tray();
        QVERIFY(app);
        auto tray = app->fake_tray("ruvia");
        tray->activate("open");
        QCOMPARE(qlist(app->log()), show_sequence);
        app->clear_log();
        tray->activate("quit");
        QCOMPARE(qlist(app->log()), QStringList{QStringLiteral("app exit 0")});
        QCOMPARE(app->exit_status(), std::optional<int>(0));
    }

    // What must be noted before the program ends (an update on probation) is, once per quit,
    // before the exit is asked for, and on nothing else.
    void quit_runs_the_hook_before_the_exit() {
        auto app = FakeApp::create();
        QVERIFY(shell::create_main_window(*app, {}).ok());
        int calls = 0;
        bool exit_asked_before = false;
        QVERIFY(shell::build_tray(*app, icon(), [&] {
                    ++calls;
                    exit_asked_before = app->exit_status().has_value();
                }).ok());
        auto tray = app->fake_tray("ruvia");
        tray->activate("open");
        tray->activate("autostart");
        QCOMPARE(calls, 0);
        tray->activate("quit");
        QCOMPARE(calls, 1);
        QVERIFY(!exit_asked_before);
        QCOMPARE(app->exit_status(), std::optional<int>(0));
    }

    void menu_ignores_other_identifiers_data() {
        QTest::addColumn<QString>("id");
        QTest::addRow("empty") << QString();
        QTest::addRow("upper case") << QStringLiteral("Open");
        QTest::addRow("label") << QStringLiteral("Sair do RUVIA");
        QTest::addRow("separator") << QStringLiteral("separator-1");
        QTest::addRow("trailing blank") << QStringLiteral("quit ");
    }
    void menu_ignores_other_identifiers() {
        QFETCH(QString, id);
        auto app = app_with_tray();
        QVERIFY(app);
        app->fake_tray("ruvia")->activate(id.toStdString());
        QVERIFY(app->log().empty());
        QVERIFY(!app->exit_status());
    }

    void autostart_toggle_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("failing"); // key, "key*1" for the first call only
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("enabled_after");
        const QString q = QStringLiteral("autostart is_enabled");
        const QString en = QStringLiteral("autostart enable");
        const QString dis = QStringLiteral("autostart disable");
        auto set = [](const char* c) -> QString {
            return QStringLiteral("menu autostart set_checked ") + QLatin1String(c);
        };
        QTest::addRow("enabled: disables")
            << true << QString() << QStringList{q, dis, q, set("0")} << false << false;
        QTest::addRow("disabled: enables")
            << false << QString() << QStringList{q, en, q, set("1")} << true << true;
        QTest::addRow("enabling fails")
            << false << en << QStringList{q, en, q, set("0")} << false << false;
        QTest::addRow("disabling fails")
            << true << dis << QStringList{q, dis, q, set("1")} << true << true;
        QTest::addRow("query fails: enables, fresh read succeeds")
            << false << QString(q + QStringLiteral("*1")) << QStringList{q, en, q, set("1")} << true
            << true;
        QTest::addRow("query always fails: enables, shows unchecked")
            << false << q << QStringList{q, en, q, set("0")} << false << true;
        QTest::addRow("setting the mark fails")
            << false << QStringLiteral("menu autostart set_checked")
            << QStringList{q, en, q, set("1")} << false << true;
    }
    void autostart_toggle() {
        QFETCH(bool, enabled);
        QFETCH(QString, failing);
        QFETCH(QStringList, calls);
        QFETCH(bool, checked);
        QFETCH(bool, enabled_after);
        auto app = app_with_tray(enabled);
        QVERIFY(app);
        auto item = app->menu_items().at(1);
        QCOMPARE(item->id(), std::string("autostart"));
        QCOMPARE(item->checked(), enabled);
        if (!failing.isEmpty()) {
            const bool once = failing.endsWith(QStringLiteral("*1"));
            app->fail(failing.section(QLatin1Char('*'), 0, 0).toStdString(), "access denied",
                      once ? 1 : -1);
        }

        app->fake_tray("ruvia")->activate("autostart");

        QCOMPARE(qlist(app->log()), calls);
        QCOMPARE(item->checked(), checked);
        QCOMPARE(app->fake_autostart().enabled(), enabled_after);
    }

    void toggling_twice_returns_to_the_start() {
        auto app = app_with_tray(true);
        QVERIFY(app);
        auto tray = app->fake_tray("ruvia");
        auto item = app->menu_items().at(1);
        tray->activate("autostart");
        QVERIFY(!item->checked() && !app->fake_autostart().enabled());
        tray->activate("autostart");
        QVERIFY(item->checked() && app->fake_autostart().enabled());
    }
};

QTEST_GUILESS_MAIN(TestTray)
#include "TestTray.moc"
