#include "bridge/LastLink.h"
#include "lib/Run.h"
#include "platform/fake/FakePlatform.h"
#include "ruvia/BuildConfig.h"
#include "shell/LogList.h"
#include "shell/StderrCapture.h"

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

using namespace ruvia;
using platform::fake::FakeApp;
using platform::fake::FakeBuilder;

namespace {

config::AppContext test_context(bool with_icon = true) {
    config::AppContext ctx;
    ctx.config.product_name = "RUVIA";
    ctx.config.app_identifier = "example.ruvia.desktop";
    ctx.global_scripts = {"/* interface */"};
    if (with_icon)
        ctx.default_window_icon = Image{1, 1, {1, 2, 3, 4}};
    return ctx;
}

/// A wiring whose parts only note, in the fake's log, that they ran.
struct Recorder {
    std::shared_ptr<FakeApp> app;
    std::atomic<bool> context_off_caller{false};
    std::atomic<int> routed{0};
    std::thread::id caller = std::this_thread::get_id();

    lib::Wiring wiring(std::function<Result<config::AppContext>()> context = {}) {
        lib::Wiring w;
        auto core = app->core();
        w.build_context = [this, core, context] {
            core->record("context build");
            context_off_caller = std::this_thread::get_id() != caller;
            return context ? context() : Result<config::AppContext>(test_context());
        };
        w.command_handler = [core](const config::AppContext& ctx,
                                   std::shared_ptr<bridge::EventBus> events) {
            core->record("context command_handler " + ctx.config.app_identifier +
                         (events ? " events" : " no-events"));
            return [](platform::App&, const platform::Invocation& call) {
                return platform::CommandReply("\"" + call.command + " done\"");
            };
        };
        w.navigation_handlers = [core](const platform::AppHandle&) {
            core->record("wiring navigation_handlers");
            return platform::WindowHandlers{};
        };
        w.route_last_link = [this](const platform::AppHandle& handle) {
            if (handle == app)
                ++routed;
        };
        w.start_update_task = [core](platform::AppHandle, const config::AppContext&) {
            core->record("update start");
        };
        return w;
    }
};

} // namespace

class TestRun : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    std::unique_ptr<FakeBuilder> make_builder() {
        auto builder = std::make_unique<FakeBuilder>();
        static int n = 0;
        builder->app()->fake_paths().set_app_data_dir(
            std::filesystem::path(dir_.path().toStdString()) / std::to_string(++n));
        return builder;
    }

  private Q_SLOTS:
    void registration_context_build_and_setup_in_order() {
        auto builder = make_builder();
        Recorder rec{builder->app()};
        test::StderrCapture err;
        QCOMPARE(lib::run_with(*builder, rec.wiring()), 0);

        const QString last_link = QStringLiteral("builder manage ") +
                                  QString::fromLatin1(typeid(bridge::LastLink).name());
        QCOMPARE(
            qlist(builder->app()->log()),
            (QStringList{
                QStringLiteral("builder add_single_instance"),
                QStringLiteral("builder add_notifications"), QStringLiteral("builder add_opener"),
                QStringLiteral("builder add_updater"), QStringLiteral("builder add_autostart"),
                last_link, QStringLiteral("builder set_command_handler"),
                QStringLiteral("builder set_setup"),
                QStringLiteral("builder set_window_event_handler"), QStringLiteral("context build"),
                QStringLiteral("context command_handler example.ruvia.desktop events"),
                QStringLiteral("builder build"), QStringLiteral("application run"),
                // setup: first-run start at sign-in
                QStringLiteral("paths app_data_dir"), QStringLiteral("autostart enable"),
                // the main window, with the navigation handlers
                QStringLiteral("wiring navigation_handlers"),
                QStringLiteral("window main create url=ruvia://localhost/index.html title=RUVIA "
                               "size=1280x820 min=900x600 visible=1"),
                QStringLiteral("notifications add_activation_handler"),
                // the tray, its check item showing what the first run did
                QStringLiteral("menu open create plain label=Abrir o RUVIA"),
                QStringLiteral("autostart is_enabled"),
                QStringLiteral("menu autostart create check checked=1 label=Iniciar com o sistema"),
                QStringLiteral("menu quit create plain label=Sair do RUVIA"),
                QStringLiteral("menu separator-1 create separator"),
                QStringLiteral("tray ruvia create tooltip=RUVIA icon=1x1 menu_on_left_click=0 "
                               "menu=open,autostart,separator-1,quit"),
                QStringLiteral("update start"), QStringLiteral("setup ok")}));
        QVERIFY(rec.context_off_caller);
        QCOMPARE(err.text(), std::string());

        const auto& pc = builder->context();
        QVERIFY(pc);
        QCOMPARE(pc->app_identifier, std::string("example.ruvia.desktop"));
        QCOMPARE(pc->product_name, std::string("RUVIA"));
        QCOMPARE(pc->init_scripts, std::vector<std::string>{"/* interface */"});
        QVERIFY(pc->default_icon);
    }

    void registered_handlers_behave() {
        auto builder = make_builder();
        Recorder rec{builder->app()};
        QCOMPARE(lib::run_with(*builder, rec.wiring()), 0);
        auto app = builder->app();

        auto last_link = app->state<bridge::LastLink>();
        QVERIFY(last_link);
        QCOMPARE(last_link->copy(), std::optional<std::string>());

        QCOMPARE(app->invoke(platform::Invocation{"main", "ruvia://localhost/index.html", true,
                                                  "server_url", std::nullopt, false})
                     .value(),
                 std::string("\"server_url done\""));

        // The close button hides the main window; the second start brings it back.
        auto main = app->fake_window("main");
        QVERIFY(!main->request_close());
        QVERIFY(!main->visible());
        app->clear_log();
        app->second_instance({"--anything", "x"}, "/somewhere");
        QCOMPARE(qlist(app->log()), (QStringList{QStringLiteral("window main unminimize"),
                                                 QStringLiteral("window main show"),
                                                 QStringLiteral("window main set_focus")}));
        QVERIFY(main->visible());

        // A secondary window closes for good.
        platform::WindowSpec spec;
        spec.label = "ruvia-1";
        spec.url = "ruvia://localhost/index.html";
        QVERIFY(app->create_window(spec).ok());
        QVERIFY(app->fake_window("ruvia-1")->request_close());
        QVERIFY(!app->window("ruvia-1"));

        // A notification click reaches the link routing with the app, on the worker thread.
        app->fake_notifications().activate_on_worker();
        QCOMPARE(rec.routed.load(), 1);
    }

    void second_instance_hands_over() {
        auto builder = make_builder();
        Recorder rec{builder->app()};
        builder->hand_over(true);
        QCOMPARE(lib::run_with(*builder, rec.wiring()), 0);
        QVERIFY(!builder->app()->logged("application run"));
        QVERIFY(builder->app()->log_matching("window ").empty());
        QVERIFY(builder->app()->log_matching("tray ").empty());
    }

    void build_failure_stops_start_up() {
        auto builder = make_builder();
        Recorder rec{builder->app()};
        builder->app()->fail("builder build", "the notification facility could not start");
        test::StderrCapture err;
        QCOMPARE(lib::run_with(*builder, rec.wiring()), 101);
        QCOMPARE(
            err.text(),
            std::string("erro ao arrancar o RUVIA: the notification facility could not start\n"));
        QVERIFY(!builder->app()->logged("application run"));
    }

    void context_failure_stops_start_up_data() {
        QTest::addColumn<bool>("throws");
        QTest::addRow("error value") << false;
        QTest::addRow("exception") << true;
    }
    void context_failure_stops_start_up() {
        QFETCH(bool, throws);
        auto builder = make_builder();
        Recorder rec{builder->app()};
        test::StderrCapture err;
        const int status =
            lib::run_with(*builder, rec.wiring([throws]() -> Result<config::AppContext> {
                if (throws)
                    throw std::runtime_error("bad pattern");
                return make_error("bad pattern");
            }));
        QCOMPARE(status, 101);
        const std::string text = err.text();
        QVERIFY2(text.find("panicked") != std::string::npos &&
                     text.find("bad pattern") != std::string::npos,
                 text.c_str());
        QCOMPARE(std::count(text.begin(), text.end(), '\n'), std::ptrdiff_t(1));
        QVERIFY(!builder->app()->logged("builder build"));
    }

    void setup_failure_stops_start_up_data() {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("with_icon");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("last");
        QTest::addRow("main window")
            << QStringLiteral("window main create") << true << QStringLiteral("no runtime")
            << QStringLiteral("window main create");
        QTest::addRow("menu item")
            << QStringLiteral("menu quit create") << true << QStringLiteral("no runtime")
            << QStringLiteral("menu quit create");
        QTest::addRow("tray icon")
            << QStringLiteral("tray ruvia create") << true << QStringLiteral("no runtime")
            << QStringLiteral("tray ruvia create");
        QTest::addRow("no default icon")
            << QString() << false << QStringLiteral("ícone da aplicação")
            << QStringLiteral("menu separator-1 create");
    }
    void setup_failure_stops_start_up() {
        QFETCH(QString, failing);
        QFETCH(bool, with_icon);
        QFETCH(QString, message);
        QFETCH(QString, last);
        auto builder = make_builder();
        Recorder rec{builder->app()};
        if (!failing.isEmpty())
            builder->app()->fail(failing.toStdString(), "no runtime");
        const int status = lib::run_with(*builder, rec.wiring([with_icon] {
            return Result<config::AppContext>(test_context(with_icon));
        }));
        QCOMPARE(status, 101);
        const QStringList log = qlist(builder->app()->log());
        QCOMPARE(log.last(), QStringLiteral("setup failed ") + message);
        // Nothing after the failing step ran: in particular no update task.
        QVERIFY(log.at(log.size() - 2).startsWith(last));
        QVERIFY(!log.contains(QStringLiteral("update start")));
    }

    void update_thread_that_cannot_start_fails_setup() {
        auto builder = make_builder();
        Recorder rec{builder->app()};
        auto wiring = rec.wiring();
        wiring.start_update_task = [](platform::AppHandle, const config::AppContext&) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        };
        QCOMPARE(lib::run_with(*builder, wiring), 101);
        QVERIFY(builder->app()->log().back().rfind("setup failed failed to spawn the update thread",
                                                   0) == 0);
    }

    void program_wiring_sets_up_against_the_fake() {
        auto builder = make_builder();
        auto app = builder->app();
        lib::Wiring wiring = lib::default_wiring();
        auto core = app->core();
        wiring.start_update_task = [core](platform::AppHandle, const config::AppContext&) {
            core->record("update start");
        };
        QCOMPARE(lib::run_with(*builder, wiring), 0);

        QVERIFY(app->logged("setup ok"));
        QCOMPARE(builder->context()->init_scripts.size(), std::size_t(5));
        auto tray = app->fake_tray("ruvia");
        QVERIFY(tray);
        QVERIFY(tray->spec().icon.width > 0);

        // The main window carries the navigation policy: a foreign address goes to the opener.
        auto main = app->fake_window("main");
        QVERIFY(!main->navigate("https://elsewhere.invalid/page"));
        QCOMPARE(app->fake_opener().opened(),
                 std::vector<std::string>{"https://elsewhere.invalid/page"});

        // The start page in the main window may ask for the server address.
        auto reply = app->invoke(platform::Invocation{"main", "ruvia://localhost/index.html", true,
                                                      "server_url", std::nullopt, false});
        QVERIFY2(reply.ok(), reply.ok() ? "" : reply.error().text.c_str());
        QVERIFY(reply.value().find(std::string(build::server_base_url)) != std::string::npos);
    }

    void marker_present_keeps_autostart_off() {
        auto builder = make_builder();
        auto app = builder->app();
        const auto data = app->fake_paths().app_data_dir().value();
        std::filesystem::create_directories(data);
        std::ofstream(data / "arranque-automatico") << '1'; // closed at once (a temporary)
        Recorder rec{app};
        QCOMPARE(lib::run_with(*builder, rec.wiring()), 0);
        QVERIFY(!app->logged("autostart enable"));
        QVERIFY(app->logged("menu autostart create check checked=0 label=Iniciar com o sistema"));
    }
};

QTEST_GUILESS_MAIN(TestRun)
#include "TestRun.moc"
