// Where the application keeps its data on Linux, and the running executable.

#include "platform/qt/Facilities.h"
#include "platform/qt/Paths_linux.h"

#include <QCoreApplication>
#include <QTest>
#include <filesystem>

using namespace ruvia::platform;

class TestPaths final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void app_data_dir_follows_xdg_data_home_data() {
        QTest::addColumn<QByteArray>("xdg_data_home");
        QTest::addColumn<QString>("expected");
        QTest::addRow("set") << QByteArray("/srv/data")
                             << QStringLiteral("/srv/data/org.example.ruvia");
        QTest::addRow("unset") << QByteArray()
                               << QStringLiteral("/home/tester/.local/share/org.example.ruvia");
        // The XDG Base Directory rules say relative values are to be ignored.
        QTest::addRow("relative") << QByteArray("data")
                                  << QStringLiteral("/home/tester/.local/share/org.example.ruvia");
    }
    void app_data_dir_follows_xdg_data_home() {
        QFETCH(QByteArray, xdg_data_home);
        QFETCH(QString, expected);
        qputenv("HOME", "/home/tester");
        if (xdg_data_home.isNull()) {
            qunsetenv("XDG_DATA_HOME");
        } else {
            qputenv("XDG_DATA_HOME", xdg_data_home);
        }
        auto dir = make_paths("org.example.ruvia")->app_data_dir();
        QVERIFY(dir.ok());
        QCOMPARE(QString::fromStdString(dir->string()), expected);
    }

    void without_home_the_password_database_answers() {
        qunsetenv("HOME");
        qunsetenv("XDG_CONFIG_HOME");
        auto dir = xdg::base_dir("XDG_CONFIG_HOME", ".config");
        QVERIFY(dir.ok());
        QVERIFY(dir->is_absolute());
        QCOMPARE(dir->filename().string(), std::string(".config"));
    }

    void executable_is_this_program() {
        auto exe = make_paths("org.example.ruvia")->executable_path();
        QVERIFY(exe.ok());
        QCOMPARE(QString::fromStdString(exe->string()), QCoreApplication::applicationFilePath());
    }

    void temp_dir_is_the_system_one() {
        qputenv("TMPDIR", "/var/tmp");
        QCOMPARE(make_paths("org.example.ruvia")->temp_dir(), std::filesystem::path("/var/tmp"));
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "TestPaths.moc"
