// The Debian package made from this build: what lintian, desktop-file-validate and appstreamcli
// say about it, whether its desktop entry, icons and metainfo point at what it ships, whether
// the packed program knows that the package manager updates it, and whether the program
// unpacked from it (dpkg-deb -x, nothing installed) starts and shows its window.

#include "support/DesktopSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace ruvia::test;

namespace {

struct Run {
    int exit_code = -1;
    QString output; // standard output and error together
};

Run run(const QString& program, const QStringList& args, int timeout_ms = 120000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(10000)) {
        r.output = program + QStringLiteral(": ") + p.errorString();
        return r;
    }
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished();
        r.output = program + QStringLiteral(": timed out\n") + QString::fromUtf8(p.readAll());
        return r;
    }
    r.output = QString::fromUtf8(p.readAll());
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

/// The value of `key` in the main group of a desktop entry, empty when absent.
QString entry_value(const QString& text, const QString& key) {
    bool main_group = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            main_group = line == QStringLiteral("[Desktop Entry]");
        } else if (main_group && line.startsWith(key + QLatin1Char('='))) {
            return line.mid(key.size() + 1);
        }
    }
    return {};
}

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class PackageTest final : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir work_;
    QString deb_;
    QString root_;

    QString entry_path() const {
        return root_ + QStringLiteral("/usr/share/applications/") +
               QStringLiteral(RUVIA_DESKTOP_ID);
    }
    QString metainfo_path() const {
        return root_ + QStringLiteral("/usr/share/metainfo/") +
               QStringLiteral(RUVIA_APP_IDENTIFIER) + QStringLiteral(".metainfo.xml");
    }
    QString installed_program() const {
        return root_ + QStringLiteral("/usr/lib/ruvia-desktop/ruvia-desktop");
    }

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(work_.isValid());
        const Run pack = run(QStringLiteral(RUVIA_CPACK),
                             {QStringLiteral("--config"), QStringLiteral(RUVIA_CPACK_CONFIG),
                              QStringLiteral("-B"), work_.filePath(QStringLiteral("out"))});
        QVERIFY2(pack.exit_code == 0, qPrintable(pack.output));
        deb_ = work_.filePath(QStringLiteral("out/") + QStringLiteral(RUVIA_PACKAGE_FILE));
        QVERIFY2(QFileInfo(deb_).isFile(), qPrintable(pack.output));
        qInfo("package: %s, %lld bytes", qPrintable(QFileInfo(deb_).fileName()),
              QFileInfo(deb_).size());
        root_ = work_.filePath(QStringLiteral("root"));
        const Run unpack = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb_, root_});
        QVERIFY2(unpack.exit_code == 0, qPrintable(unpack.output));
    }

    void control_fields() {
        const Run fields =
            run(QStringLiteral("dpkg-deb"),
                {QStringLiteral("-f"), deb_, QStringLiteral("Package"), QStringLiteral("Version"),
                 QStringLiteral("Architecture"), QStringLiteral("Depends")});
        QCOMPARE(fields.exit_code, 0);
        qInfo("%s", qPrintable(fields.output));
        QVERIFY(fields.output.contains(QStringLiteral("Package: ruvia-desktop\n")));
        QVERIFY(fields.output.contains(QStringLiteral("Version: " RUVIA_DEB_VERSION "\n")));
        QVERIFY(fields.output.contains(QStringLiteral("Architecture: amd64\n")));
        // From the binary's libraries (dpkg-shlibdeps) and what the engine needs besides them:
        // its helper process, its resources and page translations, Qt's translations.
        QString depends;
        for (const QString& line : fields.output.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("Depends: ")))
                depends = line.mid(9);
        QStringList names;
        for (const QString& relation : depends.split(QLatin1Char(',')))
            names << relation.trimmed().section(QLatin1Char(' '), 0, 0);
        for (const char* name : {"libc6", "libqt6webenginewidgets6", "libqt6webenginecore6-bin",
                                 "libqt6webengine6-data", "qt6-translations-l10n"})
            QVERIFY2(names.contains(QLatin1String(name)), name);
    }

    void lintian_reports_no_errors() {
        const Run lintian = run(QStringLiteral("lintian"),
                                {QStringLiteral("--fail-on"), QStringLiteral("error"),
                                 QStringLiteral("--display-info"),
                                 QStringLiteral("--tag-display-limit"), QStringLiteral("0"), deb_});
        // The warnings stay visible in the test's output.
        for (const QString& line : lintian.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            qInfo("lintian: %s", qPrintable(line));
        QVERIFY2(lintian.exit_code == 0, qPrintable(lintian.output));
        QVERIFY2(!lintian.output.contains(QRegularExpression(QStringLiteral("^E: "),
                                                             QRegularExpression::MultilineOption)),
                 qPrintable(lintian.output));
        // Built with the distribution's hardening flags: not even an informational tag.
        QVERIFY2(!lintian.output.contains(QStringLiteral(" hardening-")),
                 qPrintable(lintian.output));
    }

    void desktop_entry_and_metainfo_validate() {
        const Run entry = run(QStringLiteral("desktop-file-validate"), {entry_path()});
        QVERIFY2(entry.exit_code == 0, qPrintable(entry.output));
        // Not even a hint (two main categories would list the program twice in some menus).
        QVERIFY2(entry.output.trimmed().isEmpty(), qPrintable(entry.output));
        const Run metainfo = run(QStringLiteral("appstreamcli"),
                                 {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                  QStringLiteral("--no-color"), metainfo_path()});
        QVERIFY2(metainfo.exit_code == 0, qPrintable(metainfo.output));
    }

    // What the menu starts, the icon it shows and the component the software centre lists are
    // all in the package.
    void entry_points_into_the_package() {
        const QString entry = QString::fromUtf8(read_all(entry_path()));
        QVERIFY(!entry.isEmpty());
        QCOMPARE(entry_value(entry, QStringLiteral("Categories")),
                 QStringLiteral("Network;InstantMessaging;"));
        const QString exec = entry_value(entry, QStringLiteral("Exec"));
        const QFileInfo launcher(root_ + QStringLiteral("/usr/bin/") + exec);
        QVERIFY2(launcher.exists(), qPrintable(exec));
        QCOMPARE(launcher.canonicalFilePath(), QFileInfo(installed_program()).canonicalFilePath());
        QVERIFY(QFileInfo(installed_program()).isExecutable());
        QVERIFY(QFileInfo::exists(root_ +
                                  QStringLiteral("/usr/lib/ruvia-desktop/qtwebengine_dictionaries/"
                                                 "pt-PT.bdic")));

        const QString icon = entry_value(entry, QStringLiteral("Icon"));
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QString path = QStringLiteral("%1/usr/share/icons/hicolor/%2x%2/apps/%3.png")
                                     .arg(root_)
                                     .arg(size)
                                     .arg(icon);
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        }

        const QByteArray metainfo = read_all(metainfo_path());
        QVERIFY(metainfo.contains("<id>" RUVIA_APP_IDENTIFIER "</id>"));
        QVERIFY(
            metainfo.contains("<launchable type=\"desktop-id\">" RUVIA_DESKTOP_ID "</launchable>"));
        const QByteArray icon_element = "<icon type=\"stock\">" + icon.toUtf8() + "</icon>";
        QVERIFY(metainfo.contains(icon_element));
        QVERIFY(metainfo.contains("<release version=\"" RUVIA_PACKAGE_VERSION "\""));
        QVERIFY(
            QFileInfo::exists(root_ + QStringLiteral("/usr/share/doc/ruvia-desktop/copyright")));
    }

    // The packed program carries the package kind that makes its updater leave updates to the
    // package manager; the build's own program stays unmarked.
    void packed_program_is_marked_as_deb() {
        const QByteArray packed = read_all(installed_program());
        // The marker's 16-byte slot holds the kind's name, zero-padded.
        const QByteArray stamp = QByteArray("RUVIA-PACKAGE-KIND:deb") + QByteArray(13, '\0');
        QCOMPARE(packed.count(stamp), 1);
        const QByteArray built = read_all(shell_executable());
        QCOMPARE(built.count("RUVIA-PACKAGE-KIND:deb"), 0);
    }

    // Started the way the menu starts it (the /usr/bin link), the unpacked program opens its
    // window, whose X11 class is the entry's StartupWMClass, loads the server's login page and
    // registers start at sign-in with the installed program's own path.
    void unpacked_shell_shows_its_window() {
        DesktopSession session;
        QString error;
        QVERIFY2(session.start(&error), qPrintable(error));
        session.server().set_response(QStringLiteral("/login"),
                                      HttpResponse::html("<!doctype html><title>Entrada</title>"
                                                         "<h1>Entrar no RUVIA</h1>"));
        ShellProcess shell(session.shell_environment(0), session.home().home());
        shell.set_program(root_ + QStringLiteral("/usr/bin/ruvia-desktop"));
        QVERIFY2(shell.start({}, &error), qPrintable(error));

        QTRY_VERIFY2_WITH_TIMEOUT(session.window_of(shell.pid()) &&
                                      session.window_of(shell.pid())->mapped,
                                  qPrintable(shell.standard_error()), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(
            !session.server().requests_for(QStringLiteral("/login")).isEmpty(),
            qPrintable(shell.standard_error()), 60000);

        const auto window = session.window_of(shell.pid());
        QVERIFY(window);
        const Run xprop =
            run(QStringLiteral("xprop"),
                {QStringLiteral("-display"), session.xvfb().display(), QStringLiteral("-id"),
                 QString::number(window->id), QStringLiteral("WM_CLASS")});
        QCOMPARE(xprop.exit_code, 0);
        qInfo("%s", qPrintable(xprop.output.trimmed()));
        // WM_CLASS(STRING) = "instance", "class"
        const QStringList parts = xprop.output.trimmed().split(QStringLiteral("\""));
        QVERIFY2(parts.size() >= 4, qPrintable(xprop.output));
        const QString entry = QString::fromUtf8(read_all(entry_path()));
        QCOMPARE(parts.at(3), entry_value(entry, QStringLiteral("StartupWMClass")));

        const QString autostart = session.home().autostart_dir() + QLatin1Char('/') +
                                  QStringLiteral(RUVIA_APP_IDENTIFIER ".desktop");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(autostart), 10000);
        QCOMPARE(entry_value(QString::fromUtf8(read_all(autostart)), QStringLiteral("Exec")),
                 QLatin1Char('"') + QFileInfo(installed_program()).canonicalFilePath() +
                     QLatin1Char('"'));

        QTest::qWait(1500); // let the page paint before the screenshot
        const QString shot = DesktopSession::artifact_path(QStringLiteral("unpacked-shell.png"));
        QVERIFY2(session.screenshot(shot, &error), qPrintable(error));
        qInfo("screenshot: %s", qPrintable(shot));

        QVERIFY2(session.quit_from_tray(shell, &error), qPrintable(error));
        QCOMPARE(shell.wait_for_exit(30000), std::optional<int>(0));
    }
};

QTEST_GUILESS_MAIN(PackageTest)
#include "PackageTest.moc"
