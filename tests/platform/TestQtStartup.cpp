// Building and running the Qt application: the single-instance hand-over comes before
// anything else, facilities start in registration order, a failed setup step ends the run
// with 101, and a restart releases the instance and starts the executable again.
#include "FakeFacilities.h"
#include "PlatformTestEnvironment.h"
#include "platform/qt/LocalSchemeHandler.h"
#include "platform/qt/QtBuilder.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace ruvia;
using namespace ruvia::platform;

namespace {

constexpr char marker_option[] = "--write-marker";

/// Records the order in which the builder makes the facilities.
struct Journal {
    std::vector<std::string> entries;
    bool instance_released = false;
};

class JournalInstance final : public SingleInstance {
  public:
    JournalInstance(Journal& journal, bool primary) : journal_(journal), primary_(primary) {}
    ~JournalInstance() override { journal_.instance_released = true; }
    bool claim(const std::vector<std::string>& args, const std::string&,
               OnSecondInstance) override {
        journal_.entries.push_back("claim " + std::to_string(args.size()));
        return primary_;
    }

  private:
    Journal& journal_;
    bool primary_;
};

struct NullNotifications final : Notifications {
    Status show(const Notification&) override { return Status::success(); }
    void add_activation_handler(std::function<void()>) override {}
};
struct NullOpener final : Opener {
    void open_url(const std::string&) override {}
};
struct NullAutostart final : Autostart {
    Result<bool> is_enabled() override { return false; }
    Status enable() override { return Status::success(); }
    Status disable() override { return Status::success(); }
};
struct NullHttp final : Http {
    Result<HttpResponse> get(const HttpRequest&,
                             const std::function<void(std::string_view)>&) override {
        return make_error("no network in this test");
    }
};

FacilityFactories journal_factories(Journal& journal, const std::filesystem::path& data_dir,
                                    bool primary) {
    FacilityFactories f = test::fake_factories(data_dir, primary);
    f.single_instance = [&journal, primary](const std::string& key) {
        journal.entries.push_back("single instance " + key);
        return std::make_unique<JournalInstance>(journal, primary);
    };
    f.notifications = [&journal](const std::string& name, const std::string&,
                                 const std::optional<Image>&) {
        journal.entries.push_back("notifications " + name);
        return std::make_unique<NullNotifications>();
    };
    f.opener = [&journal] {
        journal.entries.push_back("opener");
        return std::make_unique<NullOpener>();
    };
    f.http = [&journal] {
        journal.entries.push_back("http");
        return std::make_unique<NullHttp>();
    };
    f.autostart = [&journal](const std::string& name, const std::string& id, const std::string&) {
        journal.entries.push_back("autostart " + name + " " + id);
        return std::make_unique<NullAutostart>();
    };
    return f;
}

PlatformContext context() {
    PlatformContext c;
    c.app_identifier = "example.ruvia.startup.desktop";
    c.product_name = "RUVIA";
    c.content = [](std::string_view) { return std::optional<Content>(); };
    return c;
}

void register_all(Builder& builder) {
    builder.add_single_instance([](App&, const std::vector<std::string>&, const std::string&) {});
    builder.add_notifications();
    builder.add_opener();
    builder.add_updater();
    builder.add_autostart();
}

/// Captures what the process writes to stderr while alive.
class StderrCapture final {
  public:
    StderrCapture() : file_(std::tmpfile()), saved_(::dup(2)) {
        std::fflush(stderr);
        ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture() {
        restore();
        std::fclose(file_);
    }
    std::string text() {
        restore();
        std::string out;
        std::rewind(file_);
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file_)) {
            out.append(buffer, n);
        }
        return out;
    }

  private:
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
    }
    std::FILE* file_;
    int saved_;
};

} // namespace

class TestQtStartup final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void second_instance_hands_over_before_anything_else();
    void primary_instance_starts_facilities_then_runs();
};

void TestQtStartup::second_instance_hands_over_before_anything_else() {
    QTemporaryDir dir;
    Journal journal;
    int argc = 2;
    char program[] = "ruvia-desktop";
    char arg[] = "--some-arg";
    char* argv[] = {program, arg, nullptr};
    QtBuilder builder(
        argc, argv,
        journal_factories(journal, dir.filePath(QStringLiteral("data")).toStdString(), false));
    register_all(builder);
    bool setup_ran = false;
    builder.set_setup([&](const AppHandle&) {
        setup_ran = true;
        return Status::success();
    });
    auto built = builder.build(context());
    QVERIFY(built.ok());
    QVERIFY(!built->application);
    QCOMPARE(journal.entries, (std::vector<std::string>{
                                  "single instance example.ruvia.startup.desktop", "claim 1"}));
    QVERIFY(!setup_ran);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("data"))));
    QVERIFY(!QCoreApplication::instance());
}

void TestQtStartup::primary_instance_starts_facilities_then_runs() {
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("restarted"));
    Journal journal;
    static QByteArray program = QCoreApplication::applicationFilePath().toLocal8Bit();
    static QByteArray option(marker_option);
    static QByteArray marker_path = marker.toLocal8Bit();
    static char* argv[] = {program.data(), option.data(), marker_path.data(), nullptr};
    static int argc = 3;
    QtBuilder builder(
        argc, argv,
        journal_factories(journal, dir.filePath(QStringLiteral("data")).toStdString(), true));
    register_all(builder);
    builder.set_setup([](const AppHandle&) { return Status(make_error("boom")); });
    auto built = builder.build(context());
    QVERIFY(built.ok());
    QVERIFY(built->application);
    QCOMPARE(journal.entries,
             (std::vector<std::string>{"single instance example.ruvia.startup.desktop", "claim 2",
                                       "notifications RUVIA", "opener", "http",
                                       "autostart RUVIA example.ruvia.startup.desktop"}));
    AppHandle app = built->application->handle();
    QCOMPARE(app->arguments(), (std::vector<std::string>{marker_option, marker.toStdString()}));

    {
        StderrCapture capture;
        const int status = built->application->run();
        const std::string err = capture.text();
        QCOMPARE(status, 101);
        QCOMPARE(err, std::string("Failed to setup app: boom\n"));
    }

    // A restart from a worker: the loop ends, the instance is released, the executable runs
    // again with the same arguments, and the worker never comes back.
    std::atomic<bool> returned{false};
    std::thread([app, &returned] {
        app->restart();
        returned = true;
    }).detach();
    QCOMPARE(built->application->run(), 0);
    QVERIFY(journal.instance_released);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
    QVERIFY(!returned);
    // Handles outlive the application's end: operations fail instead of hanging.
    WindowSpec spec;
    spec.label = "late";
    spec.url = "ruvia://localhost/index.html";
    QVERIFY(!app->create_window(spec).ok());
    built->application.reset();
}

int main(int argc, char** argv) {
    // The restarted copy only proves that it ran with the arguments it was given.
    if (argc == 3 && std::string(argv[1]) == marker_option) {
        QFile file(QString::fromLocal8Bit(argv[2]));
        return file.open(QIODevice::WriteOnly) ? 0 : 1;
    }
    test::PlatformTestEnvironment environment;
    if (!environment.start()) {
        return 1;
    }
    register_local_scheme();
    TestQtStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestQtStartup.moc"
