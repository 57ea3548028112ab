// First start with start at sign-in: the marker file and the XDG autostart entry, and later
// starts that leave the user's choice alone.

#include "support/DesktopSession.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace ruvia::test;

class FirstRunTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void first_start_writes_marker_and_autostart_entry();
    void later_start_with_marker_keeps_removed_entry_removed();
    void deleted_marker_enables_again();

  private:
    QString marker() const {
        return session_.app_data_dir() + QStringLiteral("/arranque-automatico");
    }
    QStringList autostart_entries() const {
        return QDir(session_.home().autostart_dir())
            .entryList({QStringLiteral("*.desktop")}, QDir::Files);
    }
    /// Starts the shell, waits for its main window (the first-run step runs before it) and
    /// quits it from the tray.
    void run_shell_once();

    mutable DesktopSession session_;
};

void FirstRunTest::initTestCase() {
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    session_.server().set_response(QStringLiteral("/"), HttpResponse::html("ok"));
    session_.server().set_response(QStringLiteral("/login"),
                                   HttpResponse::html("<title>RUVIA</title>login"));
}

void FirstRunTest::run_shell_once() {
    QString error;
    auto shell = session_.start_shell(&error);
    QVERIFY2(shell, qPrintable(error));
    QTRY_VERIFY2_WITH_TIMEOUT(session_.window_of(shell->pid()).has_value(),
                              qPrintable(shell->standard_error()), 60000);
    QVERIFY2(session_.quit_from_tray(*shell, &error), qPrintable(error));
    const auto status = shell->wait_for_exit(30000);
    QVERIFY2(status.has_value(), qPrintable(shell->standard_error()));
    QCOMPARE(*status, 0);
}

void FirstRunTest::first_start_writes_marker_and_autostart_entry() {
    QVERIFY(!QFileInfo::exists(marker()));
    QVERIFY(autostart_entries().isEmpty());
    // Another program's AppImage left its variable in the environment; this copy is not
    // stamped as an AppImage, so the entry must not start that file.
    const QString other = session_.home().home() + QStringLiteral("/Other.AppImage");
    QFile other_file(other);
    QVERIFY(other_file.open(QIODevice::WriteOnly));
    other_file.close();
    qputenv("APPIMAGE", other.toLocal8Bit());
    run_shell_once();
    qunsetenv("APPIMAGE");
    if (QTest::currentTestFailed()) {
        return;
    }

    QFile file(marker());
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(marker()));
    QCOMPARE(file.readAll(), QByteArray("1"));

    const QStringList entries = autostart_entries();
    QCOMPARE(entries.size(), 1);
    QFile entry(session_.home().autostart_dir() + QLatin1Char('/') + entries.first());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    QVERIFY2(text.contains(QStringLiteral("[Desktop Entry]")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Name=RUVIA")), qPrintable(text));
    // The entry starts this very executable, with no arguments.
    const QString exe = QFileInfo(shell_executable()).canonicalFilePath();
    QVERIFY2(text.contains(exe), qPrintable(text));
    QVERIFY2(!text.contains(other), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\nTryExec=") + exe + QLatin1Char('\n')),
             qPrintable(text));
}

void FirstRunTest::later_start_with_marker_keeps_removed_entry_removed() {
    QVERIFY(QFileInfo::exists(marker()));
    for (const QString& e : autostart_entries()) {
        QVERIFY(QFile::remove(session_.home().autostart_dir() + QLatin1Char('/') + e));
    }
    run_shell_once();
    QVERIFY(autostart_entries().isEmpty());
    QVERIFY(QFileInfo::exists(marker()));
}

void FirstRunTest::deleted_marker_enables_again() {
    QVERIFY(QFile::remove(marker()));
    run_shell_once();
    QCOMPARE(autostart_entries().size(), 1);
    QFile file(marker());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("1"));
}

QTEST_GUILESS_MAIN(FirstRunTest)
#include "FirstRunTest.moc"
