// The restart after an AppImage update, with real processes: the launcher puts the new file in
// place and keeps the previous one; the new program must claim the single instance in time,
// else it is ended and the previous program is put back and started.

#include "platform/qt/Facilities.h"
#include "platform/qt/InstallerLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace ruvia::platform;
namespace fs = std::filesystem;

namespace {

bool write_program(const QString& path, const QByteArray& body) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write("#!/bin/sh\n" + body) < 0) {
        return false;
    }
    f.close();
    return ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool alive(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) == 0;
}

} // namespace

class TestRelaunch final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(runtime_.isValid());
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit().constData(), 1);
    }

    void restart_after_replacement_data() {
        QTest::addColumn<QByteArray>("next"); // the new program's script ({pid}, {child})
        QTest::addColumn<bool>("kept");       // the new program stays
        QTest::addColumn<int>("within_ms");
        QTest::addRow("answers") << QByteArray("echo $$ > {pid}\nexec {child} claim {key}\n")
                                 << true << 3000;
        QTest::addRow("fails at once") << QByteArray("exit 1\n") << false << 3000;
        QTest::addRow("starts and stays silent")
            << QByteArray("echo $$ > {pid}\nexec sleep 60\n") << false << 4000;
    }
    void restart_after_replacement() {
        QFETCH(QByteArray, next);
        QFETCH(bool, kept);
        QFETCH(int, within_ms);
        QTemporaryDir dir;
        const QDir d(dir.path());
        const QString target = d.filePath(QStringLiteral("RUVIA.AppImage"));
        const QString staged = d.filePath(QStringLiteral(".RUVIA.AppImage.0.4.0.update-abcdef"));
        const QString key =
            QStringLiteral("relaunch-test-%1").arg(QLatin1String(QTest::currentDataTag()));
        const QString pid_file = d.filePath(QStringLiteral("pid"));
        const QString old_ran = d.filePath(QStringLiteral("old-ran"));
        QVERIFY(write_program(target, "echo \"$@\" > " + QFile::encodeName(old_ran) + "\n"));
        next.replace("{pid}", QFile::encodeName(pid_file))
            .replace("{child}", RUVIA_SINGLE_INSTANCE_CHILD)
            .replace("{key}", key.toUtf8());
        QVERIFY(write_program(staged, next));
        const QByteArray old_bytes = read(target);

        SystemInstallerLauncher launcher;
        QVERIFY(launcher
                    .replace_program(staged.toStdString(), target.toStdString(),
                                     std::chrono::milliseconds(1500))
                    .ok());
        QVERIFY(read(target) != old_bytes);
        QVERIFY(!QFile::exists(staged));
        const auto replaced = launcher.replaced();
        QVERIFY(replaced && fs::exists(replaced->previous));
        QCOMPARE(read(QString::fromStdString(replaced->previous.string())), old_bytes);

        auto probe = make_single_instance(key.toStdString());
        QElapsedTimer clock;
        clock.start();
        const ruvia::Status s = start_again(target.toStdString(), {"--hidden"}, replaced,
                                            [&] { return probe->answers(); });
        QVERIFY(clock.elapsed() < within_ms);
        const pid_t pid = static_cast<pid_t>(read(pid_file).trimmed().toLong());
        if (kept) {
            QVERIFY2(s.ok(), s.ok() ? "" : s.error().text.c_str());
            QVERIFY(read(target) != old_bytes);
            QVERIFY(!fs::exists(replaced->previous));
            QVERIFY(alive(pid));
            ::kill(pid, SIGTERM);
            QVERIFY(!QFile::exists(old_ran));
            return;
        }
        QVERIFY(!s.ok());
        QCOMPARE(QString::fromStdString(s.error().text),
                 QStringLiteral("the updated program did not start in time; the previous one was "
                                "put back and started"));
        QCOMPARE(read(target), old_bytes);
        QVERIFY(!fs::exists(replaced->previous));
        QTRY_COMPARE_WITH_TIMEOUT(read(old_ran), QByteArray("--hidden\n"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!alive(pid), 5000); // the silent one was ended
    }

  private:
    QTemporaryDir runtime_;
};

QTEST_GUILESS_MAIN(TestRelaunch)
#include "TestRelaunch.moc"
