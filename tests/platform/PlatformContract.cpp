#include "PlatformContract.h"

#include <QDeadlineTimer>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ruvia;
using namespace ruvia::platform;

namespace {

Image solid_image(int size) {
    Image image;
    image.width = size;
    image.height = size;
    image.rgba.assign(static_cast<std::size_t>(size) * size * 4, 0xff);
    return image;
}

/// A menu item some other code made.
class ForeignItem final : public MenuItem {
  public:
    std::string id() const override { return "foreign"; }
    Status set_checked(bool) override { return Status::success(); }
};

QString outcome(const Status& status) {
    return status ? QString() : QString::fromStdString(status.error().text);
}
template <class T> QString outcome(const Result<T>& result) {
    return result ? QString() : QString::fromStdString(result.error().text);
}

/// The stderr text and the end of a child process that runs fn.
struct ChildEnd {
    std::string stderr_text;
    bool aborted = false;
};
template <class Fn> ChildEnd in_child(Fn fn) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        std::signal(SIGABRT, SIG_DFL); // the end itself, without the test library's report
        ::dup2(pipe_fds[1], STDERR_FILENO);
        ::close(pipe_fds[0]);
        fn();
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    ChildEnd end;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        end.stderr_text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    end.aborted = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
    return end;
}

} // namespace

class PlatformContract final : public QObject {
    Q_OBJECT
  public:
    explicit PlatformContract(test::ContractSubject& subject)
        : subject_(subject), app_(subject.app()) {}

  private Q_SLOTS:
    void window_creation_rules_data();
    void window_creation_rules();
    void windows_are_found_by_their_exact_label();
    void a_closed_window_refuses_and_frees_its_label();
    void menu_item_rules_data();
    void menu_item_rules();
    void tray_rules_data();
    void tray_rules();
    void a_command_without_handler_is_refused();
    void own_page_scripts_run_only_in_the_shells_own_pages();
    void a_facility_never_registered_ends_the_process_data();
    void a_facility_never_registered_ends_the_process();
    void the_event_loop_serves_other_threads();
    // Last: a restart stays requested for the rest of the program.
    void restart_returns_only_on_the_event_loop();

  private:
    std::shared_ptr<Window> make_window(const std::string& label) {
        WindowSpec spec;
        spec.label = label;
        spec.url = subject_.page_url();
        auto made = app_->create_window(spec);
        return made ? *made : nullptr;
    }

    test::ContractSubject& subject_;
    AppHandle app_;
};

void PlatformContract::window_creation_rules_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("error");
    QTest::addRow("absolute") << QStringLiteral("c-absolute") << QStringLiteral("about:blank")
                              << QStringLiteral("");
    QTest::addRow("no label") << QStringLiteral("") << QStringLiteral("about:blank")
                              << QStringLiteral("a window needs a label");
    QTest::addRow("no address") << QStringLiteral("c-none") << QStringLiteral("")
                                << QStringLiteral("invalid window URL: ");
    QTest::addRow("relative") << QStringLiteral("c-relative") << QStringLiteral("index.html")
                              << QStringLiteral("invalid window URL: index.html");
    QTest::addRow("rooted path") << QStringLiteral("c-rooted") << QStringLiteral("/index.html")
                                 << QStringLiteral("invalid window URL: /index.html");
    QTest::addRow("space in host")
        << QStringLiteral("c-space") << QStringLiteral("http://exa mple.test/")
        << QStringLiteral("invalid window URL: http://exa mple.test/");
}

void PlatformContract::window_creation_rules() {
    QFETCH(QString, label);
    QFETCH(QString, url);
    QFETCH(QString, error);
    WindowSpec spec;
    spec.label = label.toStdString();
    spec.url = url.toStdString();
    auto made = app_->create_window(spec);
    QCOMPARE(outcome(made), error);
    QCOMPARE(app_->window(spec.label) != nullptr, error.isEmpty());
    if (made) {
        QVERIFY(subject_.close(**made));
    }
}

void PlatformContract::windows_are_found_by_their_exact_label() {
    auto window = make_window("c-found");
    QVERIFY(window);
    QCOMPARE(window->label(), std::string("c-found"));
    QCOMPARE(app_->window("c-found"), window);
    QVERIFY(!app_->window("C-FOUND"));
    QVERIFY(!app_->window("c-foun"));
    QVERIFY(!app_->window("c-found "));
    const auto all = app_->windows();
    QCOMPARE(std::count(all.begin(), all.end(), window), 1);

    WindowSpec again;
    again.label = "c-found";
    again.url = "about:blank";
    QCOMPARE(outcome(app_->create_window(again)),
             QStringLiteral("a window with the label `c-found` already exists"));
    QCOMPARE(app_->window("c-found"), window);
    QVERIFY(subject_.close(*window));
}

void PlatformContract::a_closed_window_refuses_and_frees_its_label() {
    auto window = make_window("c-closed");
    QVERIFY(window);
    QVERIFY(subject_.close(*window));
    QVERIFY(!app_->window("c-closed"));
    const QString gone = QStringLiteral("the window `c-closed` no longer exists");
    QCOMPARE(outcome(window->show()), gone);
    QCOMPARE(outcome(window->set_title("t")), gone);
    QCOMPARE(outcome(window->is_visible()), gone);
    QCOMPARE(outcome(window->eval("1")), gone);
    QCOMPARE(outcome(window->call_page_hook("f", "1")), gone);
    auto reborn = make_window("c-closed");
    QVERIFY(reborn);
    QVERIFY(subject_.close(*reborn));
}

void PlatformContract::menu_item_rules_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("error");
    const int plain = int(MenuItemSpec::Kind::Plain);
    const int check = int(MenuItemSpec::Kind::Check);
    const int separator = int(MenuItemSpec::Kind::Separator);
    QTest::addRow("plain") << plain << QStringLiteral("c-open") << QStringLiteral("");
    QTest::addRow("check") << check << QStringLiteral("c-autostart") << QStringLiteral("");
    QTest::addRow("separator") << separator << QStringLiteral("") << QStringLiteral("");
    QTest::addRow("plain, no id") << plain << QStringLiteral("")
                                  << QStringLiteral("a menu item needs an identifier");
    QTest::addRow("check, no id") << check << QStringLiteral("")
                                  << QStringLiteral("a menu item needs an identifier");
}

void PlatformContract::menu_item_rules() {
    QFETCH(int, kind);
    QFETCH(QString, id);
    QFETCH(QString, error);
    MenuItemSpec spec;
    spec.kind = MenuItemSpec::Kind(kind);
    spec.id = id.toStdString();
    spec.label = "Item";
    auto made = app_->create_menu_item(spec);
    QCOMPARE(outcome(made), error);
    if (!made) {
        return;
    }
    if (spec.kind == MenuItemSpec::Kind::Separator) {
        // Each separator gets an identifier of its own.
        auto other = app_->create_menu_item(spec);
        QVERIFY(other);
        QVERIFY(!(*made)->id().empty());
        QVERIFY((*made)->id() != (*other)->id());
    } else {
        QCOMPARE((*made)->id(), spec.id);
    }
}

void PlatformContract::tray_rules_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("error");
    const QString no_image = QStringLiteral("the tray icon has no image");
    const QString foreign =
        QStringLiteral("a menu item of the tray was not made by this application");
    QTest::addRow("fine") << QStringLiteral("c-tray") << QStringLiteral("good")
                          << QStringLiteral("own") << QStringLiteral("");
    QTest::addRow("same id") << QStringLiteral("c-tray") << QStringLiteral("good")
                             << QStringLiteral("own")
                             << QStringLiteral(
                                    "a tray icon with the identifier `c-tray` already exists");
    QTest::addRow("no icon") << QStringLiteral("c-tray-2") << QStringLiteral("none")
                             << QStringLiteral("own") << no_image;
    QTest::addRow("pixels short of the size")
        << QStringLiteral("c-tray-2") << QStringLiteral("short") << QStringLiteral("own")
        << no_image;
    QTest::addRow("foreign item") << QStringLiteral("c-tray-2") << QStringLiteral("good")
                                  << QStringLiteral("foreign") << foreign;
    QTest::addRow("null item") << QStringLiteral("c-tray-2") << QStringLiteral("good")
                               << QStringLiteral("null") << foreign;
}

void PlatformContract::tray_rules() {
    QFETCH(QString, id);
    QFETCH(QString, icon);
    QFETCH(QString, item);
    QFETCH(QString, error);
    TraySpec spec;
    spec.id = id.toStdString();
    spec.tooltip = "RUVIA";
    if (icon == QLatin1String("good")) {
        spec.icon = solid_image(16);
    } else if (icon == QLatin1String("short")) {
        spec.icon = solid_image(16);
        spec.icon.rgba.resize(16 * 4);
    }
    if (item == QLatin1String("own")) {
        MenuItemSpec quit;
        quit.id = "c-quit";
        quit.label = "Sair";
        auto made = app_->create_menu_item(quit);
        QVERIFY(made);
        spec.menu.push_back(*made);
    } else if (item == QLatin1String("foreign")) {
        spec.menu.push_back(std::make_shared<ForeignItem>());
    } else {
        spec.menu.push_back(nullptr);
    }
    const std::shared_ptr<Tray> before = app_->tray(spec.id);
    auto made = app_->create_tray(spec);
    QCOMPARE(outcome(made), error);
    if (made) {
        QCOMPARE(app_->tray(spec.id), *made);
        QCOMPARE((*made)->id(), spec.id);
    } else {
        QCOMPARE(app_->tray(spec.id), before);
    }
}

void PlatformContract::a_command_without_handler_is_refused() {
    auto window = make_window("c-command");
    QVERIFY(window);
    const auto reply = subject_.invoke(*window, "frobnicate");
    QVERIFY(reply);
    QCOMPARE(outcome(*reply), QStringLiteral("Command frobnicate not allowed by ACL"));
    QVERIFY(subject_.close(*window));
}

void PlatformContract::own_page_scripts_run_only_in_the_shells_own_pages() {
    auto window = make_window("c-own");
    QVERIFY(window);
    QVERIFY(subject_.load(*window, subject_.page_url()));
    QCOMPARE(outcome(window->eval_in_own_page("1")), QString());
    QVERIFY(subject_.load(*window, "about:blank"));
    QCOMPARE(outcome(window->eval_in_own_page("1")),
             QStringLiteral("the page is not one of the shell's own"));
    QCOMPARE(outcome(window->eval("1")), QString());
    QVERIFY(subject_.close(*window));
    QCOMPARE(outcome(window->eval_in_own_page("1")),
             QStringLiteral("the window `c-own` no longer exists"));
}

void PlatformContract::a_facility_never_registered_ends_the_process_data() {
    QTest::addColumn<QString>("facility");
    QTest::addRow("notifications") << QStringLiteral("notification");
    QTest::addRow("opener") << QStringLiteral("opener");
    QTest::addRow("autostart") << QStringLiteral("autostart");
}

void PlatformContract::a_facility_never_registered_ends_the_process() {
    QFETCH(QString, facility);
    App* app = app_.get();
    const ChildEnd end = in_child([app, facility] {
        if (facility == QLatin1String("notification")) {
            (void)app->notifications();
        } else if (facility == QLatin1String("opener")) {
            (void)app->opener();
        } else {
            (void)app->autostart();
        }
    });
    QVERIFY(end.aborted);
    QCOMPARE(QString::fromStdString(end.stderr_text),
             QStringLiteral("RUVIA: the %1 facility was not registered\n").arg(facility));
}

void PlatformContract::the_event_loop_serves_other_threads() {
    QVERIFY(app_->on_event_loop());
    std::atomic<bool> worker_on_loop = true;
    std::atomic<bool> made = false;
    std::atomic<bool> posted_on_loop = false;
    App* app = app_.get();
    std::thread worker([&, app] {
        worker_on_loop = app->on_event_loop();
        WindowSpec spec;
        spec.label = "c-worker";
        spec.url = "about:blank";
        // Blocks until the event loop has built the window.
        made = app->create_window(spec).ok() && app->window("c-worker") != nullptr;
        app->post([&, app] { posted_on_loop = app->on_event_loop(); });
    });
    QDeadlineTimer deadline(20000);
    while (!posted_on_loop && !deadline.hasExpired()) {
        subject_.serve_loop();
    }
    worker.join();
    QVERIFY(!worker_on_loop);
    QVERIFY(made);
    QVERIFY(posted_on_loop);
    auto window = app_->window("c-worker");
    QVERIFY(window);
    QVERIFY(subject_.close(*window));
}

void PlatformContract::restart_returns_only_on_the_event_loop() {
    app_->restart(); // on the loop: returns, and the loop ends once this handler has
    auto returned = std::make_shared<std::atomic<bool>>(false);
    App* app = app_.get();
    std::thread([app, returned] {
        app->restart();
        *returned = true;
    }).detach();
    QDeadlineTimer deadline(300);
    while (!deadline.hasExpired()) {
        subject_.serve_loop();
    }
    QVERIFY(!*returned);
}

int ruvia::test::run_platform_contract(ContractSubject& subject, int argc, char** argv) {
    PlatformContract contract(subject);
    return QTest::qExec(&contract, argc, argv);
}

#include "PlatformContract.moc"
