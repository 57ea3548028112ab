// XDG autostart: the entry that enable writes, what counts as enabled, and the Exec quoting
// that keeps any executable path one argument.

#include "platform/qt/Autostart_linux.h"
#include "platform/qt/Facilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

using namespace ruvia::platform;

class TestAutostart final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() {
        config_ = std::make_unique<QTemporaryDir>();
        QVERIFY(config_->isValid());
        // Below a folder that does not exist yet: enable creates it.
        qputenv("XDG_CONFIG_HOME", config_->filePath(QStringLiteral("config")).toLocal8Bit());
    }

    void enable_query_disable_round_trip() {
        auto autostart = make_autostart("RUVIA", "org.example.ruvia", "");
        const QString entry =
            config_->filePath(QStringLiteral("config/autostart/org.example.ruvia.desktop"));
        QCOMPARE(autostart->is_enabled().ok(), true);
        QCOMPARE(*autostart->is_enabled(), false);

        QVERIFY(autostart->enable().ok());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray program = QCoreApplication::applicationFilePath().toUtf8();
        const QByteArray expected = "[Desktop Entry]\n"
                                    "Type=Application\n"
                                    "Name=RUVIA\n"
                                    "Exec=\"" +
                                    program +
                                    "\"\n"
                                    "TryExec=" +
                                    program +
                                    "\n"
                                    "Icon=ruvia-desktop\n"
                                    "X-GNOME-Autostart-enabled=true\n";
        QCOMPARE(file.readAll(), expected);
        file.close();
        QCOMPARE(*autostart->is_enabled(), true);
        QVERIFY(autostart->enable().ok()); // again: same entry, no error

        QVERIFY(autostart->disable().ok());
        QVERIFY(!QFile::exists(entry));
        QCOMPARE(*autostart->is_enabled(), false);
        QVERIFY(autostart->disable().ok());
    }

    void switched_off_entries_are_not_enabled_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("enabled");
        QTest::addRow("plain") << QByteArray("[Desktop Entry]\nType=Application\nExec=x\n") << true;
        QTest::addRow("Hidden=true")
            << QByteArray("[Desktop Entry]\nExec=x\nHidden=true\n") << false;
        QTest::addRow("Hidden=false")
            << QByteArray("[Desktop Entry]\nExec=x\nHidden=false\n") << true;
        QTest::addRow("GNOME switch off")
            << QByteArray("[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n") << false;
        QTest::addRow("spaces around =")
            << QByteArray("[Desktop Entry]\nExec=x\nHidden = true\n") << false;
        QTest::addRow("other group")
            << QByteArray("[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n") << true;
    }
    void switched_off_entries_are_not_enabled() {
        QFETCH(QByteArray, content);
        QFETCH(bool, enabled);
        auto autostart = make_autostart("RUVIA", "org.example.ruvia", "");
        QVERIFY(autostart->enable().ok());
        QFile file(config_->filePath(QStringLiteral("config/autostart/org.example.ruvia.desktop")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        QCOMPARE(autostart->is_enabled().ok(), true);
        QCOMPARE(*autostart->is_enabled(), enabled);
    }

    void enable_reports_the_system_error() {
        // A file where the autostart folder should be.
        QVERIFY(QDir().mkpath(config_->filePath(QStringLiteral("config"))));
        QFile blocker(config_->filePath(QStringLiteral("config/autostart")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto autostart = make_autostart("RUVIA", "org.example.ruvia", "");
        const auto status = autostart->enable();
        QVERIFY(!status.ok());
        QVERIFY(!status.error().text.empty());
        QCOMPARE(*autostart->is_enabled(), false);
    }

    void exec_value_quotes_the_path_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::addRow("plain") << QStringLiteral("/opt/ruvia/ruvia-desktop")
                               << QStringLiteral("\"/opt/ruvia/ruvia-desktop\"");
        QTest::addRow("blank") << QStringLiteral("/opt/My Apps/ruvia")
                               << QStringLiteral("\"/opt/My Apps/ruvia\"");
        QTest::addRow("quote, dollar, backtick")
            << QStringLiteral("/opt/a\"b$c`d") << QStringLiteral("\"/opt/a\\\\\"b\\\\$c\\\\`d\"");
        // A literal backslash becomes four: once for the quoting, once for the string.
        QTest::addRow("backslash")
            << QStringLiteral("/opt/a\\b") << QStringLiteral("\"/opt/a\\\\\\\\b\"");
        QTest::addRow("percent") << QStringLiteral("/opt/100%/ruvia")
                                 << QStringLiteral("\"/opt/100%%/ruvia\"");
        QTest::addRow("line feed and tab")
            << QStringLiteral("/opt/a\nb\tc") << QStringLiteral("\"/opt/a\\nb\\tc\"");
        QTest::addRow("other reserved characters") << QStringLiteral("/opt/~x;y&z|(1)*?#<>'")
                                                   << QStringLiteral("\"/opt/~x;y&z|(1)*?#<>'\"");
        QTest::addRow("non-ASCII")
            << QStringLiteral("/opt/Ação/ruvia") << QStringLiteral("\"/opt/Ação/ruvia\"");
    }
    void exec_value_quotes_the_path() {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QCOMPARE(QString::fromStdString(xdg::desktop_exec_value(path.toStdString())), exec);
    }

    // From an AppImage the running file is the image's temporary mount: the entry must start
    // the image itself. Anything else starts the running, installed program.
    void entry_starts_what_the_user_starts_data() {
        QTest::addColumn<QString>("appimage"); // "<image>" is a real file in the temp folder
        QTest::addColumn<bool>("starts_image");
        QTest::addRow("installed program") << QString() << false;
        QTest::addRow("AppImage") << QStringLiteral("<image>") << true;
        QTest::addRow("AppImage file gone")
            << QStringLiteral("/nonexistent/RUVIA.AppImage") << false;
        QTest::addRow("relative path") << QStringLiteral("RUVIA.AppImage") << false;
        QTest::addRow("a folder") << QStringLiteral("/") << false;
    }
    void entry_starts_what_the_user_starts() {
        QFETCH(QString, appimage);
        QFETCH(bool, starts_image);
        const QString image = config_->filePath(QStringLiteral("Apps/RUVIA 0.3.2.AppImage"));
        QVERIFY(QDir().mkpath(config_->filePath(QStringLiteral("Apps"))));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        if (appimage == QStringLiteral("<image>"))
            appimage = image;
        auto autostart = make_autostart("RUVIA", "org.example.ruvia", appimage.toStdString());
        QVERIFY(autostart->enable().ok());
        QFile entry(
            config_->filePath(QStringLiteral("config/autostart/org.example.ruvia.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString expected = starts_image ? image : QCoreApplication::applicationFilePath();
        const QByteArray text = entry.readAll();
        const QByteArray exec = "\nExec=\"" + expected.toUtf8() + "\"\n";
        QVERIFY2(text.contains(exec), exec.constData());
        // The entry is skipped once that file is gone (the package removed, the image deleted).
        const QByteArray try_exec = "\nTryExec=" + expected.toUtf8() + "\n";
        QVERIFY2(text.contains(try_exec), text.constData());
    }

    void entry_runs_the_given_executable() {
        auto autostart = xdg::make_xdg_autostart(
            "RUVIA", "org.example.ruvia",
            std::filesystem::path(config_->filePath(QStringLiteral("elsewhere")).toStdString()),
            "/opt/My Apps/ruvia");
        QVERIFY(autostart->enable().ok());
        QFile file(
            config_->filePath(QStringLiteral("elsewhere/autostart/org.example.ruvia.desktop")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("\nExec=\"/opt/My Apps/ruvia\"\n"));
        // TryExec is a plain string: no Exec quoting, only the string escapes.
        QVERIFY(text.contains("\nTryExec=/opt/My Apps/ruvia\n"));
    }

  private:
    std::unique_ptr<QTemporaryDir> config_;
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "TestAutostart.moc"
