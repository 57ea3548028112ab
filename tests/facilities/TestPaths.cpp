// Where the application keeps its data on Linux, and the running executable.

#include "platform/qt/Facilities.h"
#include "platform/qt/Paths_linux.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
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

    // A package upgrade renames the new program over the running one's file; the running
    // executable is still that path (where the program now is), not the kernel's
    // "<path> (deleted)" for the replaced file.
    void executable_survives_its_file_being_replaced() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = dir.filePath(QStringLiteral("ruvia-desktop"));
        QVERIFY(QFile::copy(QStringLiteral(RUVIA_PATHS_CHILD), program));
        QProcess child;
        child.start(program, {});
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(child.waitForReadyRead(10000));
        QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));
        const auto ask = [&child] {
            child.write("\n");
            return child.waitForReadyRead(10000) ? child.readLine().trimmed() : QByteArray();
        };
        QCOMPARE(ask(), program.toUtf8());

        const QString next = dir.filePath(QStringLiteral("ruvia-desktop.new"));
        QVERIFY(QFile::copy(QStringLiteral(RUVIA_PATHS_CHILD), next));
        QVERIFY(std::rename(next.toLocal8Bit().constData(), program.toLocal8Bit().constData()) ==
                0);
        QCOMPARE(ask(), program.toUtf8());

        QVERIFY(QFile::remove(program)); // gone without a successor: the path is still the best
        QCOMPARE(ask(), program.toUtf8());
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(10000));
    }

    void temp_dir_is_the_system_one() {
        qputenv("TMPDIR", "/var/tmp");
        QCOMPARE(make_paths("org.example.ruvia")->temp_dir(), std::filesystem::path("/var/tmp"));
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "TestPaths.moc"
