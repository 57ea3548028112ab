#include "platform/fake/FakePlatform.h"
#include "shell/FirstRun.h"
#include "shell/LogList.h"

#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ruvia;
using platform::fake::FakeApp;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const QStringList enabling{QStringLiteral("paths app_data_dir"),
                           QStringLiteral("autostart enable")};
const QStringList skipping{QStringLiteral("paths app_data_dir")};

} // namespace

class TestFirstRun : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    fs::path data_; // a fresh, not yet existing data directory per test

    /// One start of the program over the same data directory and registration.
    QStringList start(FakeApp& app) {
        app.clear_log();
        shell::enable_autostart_on_first_run(app);
        return qlist(app.log());
    }

    std::shared_ptr<FakeApp> make_app() {
        auto app = FakeApp::create();
        app->fake_paths().set_app_data_dir(data_);
        return app;
    }

  private Q_SLOTS:
    void init() {
        QVERIFY(root_.isValid());
        static int n = 0;
        data_ = fs::path(root_.path().toStdString()) / ("case" + std::to_string(++n)) / "Roaming" /
                "example.ruvia.desktop";
    }

    void first_start_enables_and_writes_marker() {
        auto app = make_app();
        QCOMPARE(start(*app), enabling);
        QVERIFY(app->fake_autostart().enabled());
        QVERIFY(fs::is_directory(data_));
        QCOMPARE(read_file(data_ / "arranque-automatico"), std::string("1"));
    }

    void marker_keeps_the_users_choice() {
        auto app = make_app();
        QCOMPARE(start(*app), enabling);
        app->fake_autostart().set_enabled(false); // the user switched it off
        QCOMPARE(start(*app), skipping);
        QVERIFY(!app->fake_autostart().enabled());
    }

    void deleted_marker_enables_again() {
        auto app = make_app();
        QCOMPARE(start(*app), enabling);
        app->fake_autostart().set_enabled(false);
        fs::remove(data_ / "arranque-automatico");
        QCOMPARE(start(*app), enabling);
        QVERIFY(app->fake_autostart().enabled());
        QCOMPARE(read_file(data_ / "arranque-automatico"), std::string("1"));
    }

    void failed_enabling_still_writes_marker() {
        auto app = make_app();
        app->fail("autostart enable", "registry not writable");
        QCOMPARE(start(*app), enabling);
        QVERIFY(!app->fake_autostart().enabled());
        QVERIFY(fs::exists(data_ / "arranque-automatico"));
        QCOMPARE(start(*app), skipping); // not retried
    }

    void unwritable_data_dir_enables_at_every_start() {
        // A regular file where a parent folder should be: creation fails even for root.
        const fs::path blocker = data_.parent_path().parent_path();
        fs::create_directories(blocker.parent_path());
        std::ofstream(blocker) << "not a folder";
        auto app = make_app();
        QCOMPARE(start(*app), enabling);
        QCOMPARE(start(*app), enabling);
        QVERIFY(!fs::exists(data_));
        QVERIFY(fs::is_regular_file(blocker));
    }

    void existing_marker_of_any_kind_counts() {
        fs::create_directories(data_ / "arranque-automatico");
        auto app = make_app();
        QCOMPARE(start(*app), skipping);
        QVERIFY(!app->fake_autostart().enabled());
    }

    void unresolvable_data_dir_skips_everything() {
        auto app = make_app();
        app->fail("paths app_data_dir", "no roaming folder");
        QCOMPARE(start(*app), skipping);
        QVERIFY(!app->fake_autostart().enabled());
        QVERIFY(!fs::exists(data_));
    }

    void existing_data_folder_is_kept() {
        // An existing data folder without the marker: the folder is kept, the marker is new.
        fs::create_directories(data_);
        std::ofstream(data_ / "other") << "kept";
        auto app = make_app();
        QCOMPARE(start(*app), enabling);
        QCOMPARE(read_file(data_ / "other"), std::string("kept"));
        QCOMPARE(fs::file_size(data_ / "arranque-automatico"), std::uintmax_t(1));
    }
};

QTEST_GUILESS_MAIN(TestFirstRun)
#include "TestFirstRun.moc"
