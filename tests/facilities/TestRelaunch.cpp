// The restart after an AppImage update, with real processes: the launcher puts the new file in
// place and keeps the previous one; the new program must claim the single instance in time and
// get through its probation (remove the previous file itself), else it is ended and the
// previous program is put back and started.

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

    // The new program is on probation: it must claim the single instance within 1.5 s and
    // then end it itself (remove the previous file) within 3 s. An end on its user's quit
    // (here: the file {quit} it leaves, which the launcher's question looks for) passes it,
    // once it has claimed the instance and has ended.
    void restart_after_replacement_data() {
        QTest::addColumn<QByteArray>(
            "next"); // the new program's script ({pid}, {child}, {previous}, {quit})
        QTest::addColumn<QString>("error"); // empty: the new program stays
        QTest::addColumn<int>("within_ms");
        const QString put_back = QStringLiteral("; the previous one was put back and started");
        QTest::addRow("passes its probation")
            << QByteArray("echo $$ > {pid}\n(sleep 1; rm -f {previous}) &\n"
                          "exec {child} claim \"{key}\"\n")
            << QString() << 3000;
        QTest::addRow("fails at once")
            << QByteArray("exit 1\n")
            << QStringLiteral("the updated program ended during its probation") + put_back << 3000;
        QTest::addRow("starts and stays silent")
            << QByteArray("echo $$ > {pid}\nexec sleep 60\n")
            << QStringLiteral("the updated program did not start in time") + put_back << 4000;
        QTest::addRow("claims the instance and dies a second later")
            << QByteArray("echo $$ > {pid}\nexec timeout 1 {child} claim \"{key}\"\n")
            << QStringLiteral("the updated program ended during its probation") + put_back << 3000;
        QTest::addRow("claims the instance and is quit by its user")
            << QByteArray("echo $$ > {pid}\ntimeout 1 {child} claim \"{key}\"\n"
                          "touch {quit}\nexit 0\n")
            << QString() << 3000;
        QTest::addRow("says it was quit, without a claim")
            << QByteArray("echo $$ > {pid}\ntouch {quit}\nsleep 0.5\nexit 0\n")
            << QStringLiteral("the updated program ended during its probation") + put_back << 3000;
        QTest::addRow("says it was quit, and hangs")
            << QByteArray("echo $$ > {pid}\ntouch {quit}\nexec {child} claim \"{key}\"\n")
            << QStringLiteral("the updated program did not get through its probation in time") +
                   put_back
            << 4500;
        QTest::addRow("claims the instance and never gets through")
            << QByteArray("echo $$ > {pid}\nexec {child} claim \"{key}\"\n")
            << QStringLiteral("the updated program did not get through its probation in time") +
                   put_back
            << 4500;
    }
    void restart_after_replacement() {
        QFETCH(QByteArray, next);
        QFETCH(QString, error);
        QFETCH(int, within_ms);
        QTemporaryDir dir;
        const QDir d(dir.path());
        const QString target = d.filePath(QStringLiteral("RUVIA.AppImage"));
        const QString staged = d.filePath(QStringLiteral(".RUVIA.AppImage.0.4.0.update-abcdef"));
        const QString key =
            QStringLiteral("relaunch-test-%1").arg(QLatin1String(QTest::currentDataTag()));
        const QString pid_file = d.filePath(QStringLiteral("pid"));
        const QString old_ran = d.filePath(QStringLiteral("old-ran"));
        const QString quit_file = d.filePath(QStringLiteral("quit"));
        QVERIFY(write_program(target, "echo \"$@\" > " + QFile::encodeName(old_ran) + "\n"));
        const QByteArray old_bytes = read(target);

        SystemInstallerLauncher launcher;
        QVERIFY(write_program(staged, "exit 0\n"));
        QVERIFY(launcher
                    .replace_program(
                        staged.toStdString(), target.toStdString(), std::chrono::milliseconds(1500),
                        std::chrono::milliseconds(3000),
                        [&] {
                            // What passing does: the previous file goes.
                            const auto kept = launcher.replaced();
                            return QFile::exists(quit_file) && kept && fs::remove(kept->previous);
                        })
                    .ok());
        QVERIFY(read(target) != old_bytes);
        QVERIFY(!QFile::exists(staged));
        const auto replaced = launcher.replaced();
        QVERIFY(replaced && fs::exists(replaced->previous));
        QCOMPARE(read(QString::fromStdString(replaced->previous.string())), old_bytes);
        // The new program's own text, now that the previous file's name is known.
        next.replace("{pid}", QFile::encodeName(pid_file))
            .replace("{child}", RUVIA_SINGLE_INSTANCE_CHILD)
            .replace("{key}", key.toUtf8())
            .replace("{quit}", QFile::encodeName(quit_file))
            .replace("{previous}",
                     QFile::encodeName(QString::fromStdString(replaced->previous.string())));
        QVERIFY(write_program(target, next));

        auto probe = make_single_instance(key.toStdString());
        QElapsedTimer clock;
        clock.start();
        const ruvia::Status s = start_again(target.toStdString(), {"--hidden"}, replaced,
                                            [&] { return probe->answers(); });
        QVERIFY2(clock.elapsed() < within_ms, qPrintable(QString::number(clock.elapsed())));
        const pid_t pid = static_cast<pid_t>(read(pid_file).trimmed().toLong());
        if (error.isEmpty()) {
            QVERIFY2(s.ok(), s.ok() ? "" : s.error().text.c_str());
            QCOMPARE(read(target), next.prepend("#!/bin/sh\n"));
            QVERIFY(!fs::exists(replaced->previous));
            if (!QFile::exists(quit_file)) // one its user quit has ended
                QVERIFY(alive(pid));
            ::kill(pid, SIGTERM);
            QVERIFY(!QFile::exists(old_ran));
            return;
        }
        QVERIFY(!s.ok());
        QCOMPARE(QString::fromStdString(s.error().text), error);
        QCOMPARE(read(target), old_bytes);
        QVERIFY(!fs::exists(replaced->previous));
        QTRY_COMPARE_WITH_TIMEOUT(read(old_ran), QByteArray("--hidden\n"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!alive(pid), 5000); // one that still ran was ended
    }

  private:
    QTemporaryDir runtime_;
};

QTEST_GUILESS_MAIN(TestRelaunch)
#include "TestRelaunch.moc"
