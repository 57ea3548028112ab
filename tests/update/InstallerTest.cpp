// Installer recognition, the NSIS and MSI command lines, the ShellExecuteW texts, the update
// folder and the archive unpacking, and the Windows install sequence with a recording starter.
#include "platform/FileWrite.h"
#include "platform/ShellExecuteResult.h"
#include "update/InstallerCommand.h"
#include "update/InstallerFiles.h"
#include "update/InstallerKind.h"
#include "update/UpdateTestSupport.h"
#include "update/WindowsInstaller.h"
#include "update/ZipArchive.h"

#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ruvia::update;
using ruvia::platform::shell_execute_error_text;
namespace fs = std::filesystem;

namespace {

std::string bytes(std::initializer_list<int> values, std::size_t pad = 0) {
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    s.append(pad, 'x');
    return s;
}

// The verified download as download_and_install() leaves it: alone in a new update folder.
fs::path stage(const QTemporaryDir& tmp, const QByteArray& payload) {
    const auto dir = create_update_dir(tmp.path().toStdString(), "RUVIA", "0.4.0").value();
    const fs::path file = dir / "RUVIA-0.4.0-installer.download";
    update_test::write_file(QString::fromStdString(file.string()), payload);
    return file;
}

std::size_t entries_in(const fs::path& dir) {
    std::size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it)
        ++n;
    return n;
}

struct Started {
    std::string program;
    std::string parameters;
    int calls = 0;
};

} // namespace

class InstallerTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void kind_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("kind"); // -1: refused
        auto row = [](const char* name, const std::string& b, int k) {
            QTest::addRow("%s", name) << QByteArray(b.data(), static_cast<int>(b.size())) << k;
        };
        row("zip local header", bytes({0x50, 0x4B, 0x03, 0x04}), int(InstallerKind::Zip));
        row("zip empty", bytes({0x50, 0x4B, 0x05, 0x06}, 18), int(InstallerKind::Zip));
        row("zip spanned", bytes({0x50, 0x4B, 0x07, 0x08}), int(InstallerKind::Zip));
        row("zip PK00", bytes({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}),
            int(InstallerKind::Zip));
        row("PK00 short", bytes({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03}), -1);
        row("PK other", bytes({0x50, 0x4B, 0x01, 0x02}), -1);
        row("executable", bytes({0x4D, 0x5A}), int(InstallerKind::Nsis));
        row("executable long", bytes({0x4D, 0x5A, 0x90, 0x00}, 100), int(InstallerKind::Nsis));
        row("msi", bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}),
            int(InstallerKind::Msi));
        row("msi short", bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}), -1);
        row("one byte", bytes({0x4D}), -1);
        row("empty", std::string(), -1);
        row("text", std::string("#!/bin/sh\n"), -1);
        row("lower-case mz", std::string("mz"), -1);
    }
    void kind() {
        QFETCH(QByteArray, data);
        QFETCH(int, kind);
        auto k = installer_kind(
            std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
        QCOMPARE(k ? int(*k) : -1, kind);
    }

    void nsis_escaping_data() {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("expect");
        QTest::addRow("plain") << "--minimised"
                               << "--minimised";
        QTest::addRow("empty") << ""
                               << "\"\"";
        QTest::addRow("space") << "C:\\Program Files\\RUVIA"
                               << "\"C:\\Program Files\\RUVIA\"";
        QTest::addRow("tab") << "a\tb"
                             << "\"a\tb\"";
        QTest::addRow("slash") << "/flag"
                               << "\"/flag\"";
        QTest::addRow("quote") << "say\"hi"
                               << "say\\\"hi";
        QTest::addRow("backslashes before quote") << "a\\\\\"b"
                                                  << "a\\\\\\\\\\\"b";
        QTest::addRow("backslashes not before quote") << "a\\\\b"
                                                      << "a\\\\b";
        QTest::addRow("trailing backslash enclosed") << "C:\\my dir\\"
                                                     << "\"C:\\my dir\\\\\"";
        QTest::addRow("trailing backslash bare") << "C:\\dir\\"
                                                 << "C:\\dir\\";
        QTest::addRow("quote and space") << "a \"b\""
                                         << "\"a \\\"b\\\"\"";
    }
    void nsis_escaping() {
        QFETCH(QString, arg);
        QFETCH(QString, expect);
        QCOMPARE(QString::fromStdString(escape_nsis_argument(arg.toStdString())), expect);
    }

    void msi_escaping_data() {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("expect");
        QTest::addRow("plain") << "--minimised"
                               << "--minimised";
        QTest::addRow("empty") << ""
                               << "\"\"\"\"";
        QTest::addRow("tab unchanged") << "a\tb"
                                       << "a\tb";
        QTest::addRow("space") << "my file"
                               << "\"\"my file\"\"";
        QTest::addRow("quote") << "a\"b"
                               << "\"\"a\"\"\"\"b\"\"";
        QTest::addRow("dash with equals") << "--path=C:\\my dir"
                                          << "--path=\"\"C:\\my dir\"\"";
        QTest::addRow("dash with two equals") << "-a=b c=d"
                                              << "-a=\"\"b c=d\"\"";
        QTest::addRow("equals without dash") << "a=b c"
                                             << "\"\"a=b c\"\"";
    }
    void msi_escaping() {
        QFETCH(QString, arg);
        QFETCH(QString, expect);
        QCOMPARE(QString::fromStdString(escape_msi_argument(arg.toStdString())), expect);
    }

    void nsis_command_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("relaunch");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QString>("expect");
        const int passive = int(InstallMode::Passive), quiet = int(InstallMode::Quiet),
                  basic = int(InstallMode::BasicUi);
        QTest::addRow("passive, no args")
            << passive << QStringList{} << QStringList{} << true << "/P /UPDATE /R /ARGS";
        QTest::addRow("quiet") << quiet << QStringList{} << QStringList{} << true
                               << "/S /UPDATE /R /ARGS";
        QTest::addRow("basicUi drops /R")
            << basic << QStringList{} << QStringList{} << true << "/UPDATE /ARGS";
        QTest::addRow("relaunch and installer args")
            << passive << QStringList{QStringLiteral("--x"), QStringLiteral("C:\\A B\\c")}
            << QStringList{QStringLiteral("/D=C:\\x y")} << true
            << "/P /UPDATE /R /ARGS --x \"C:\\A B\\c\" /D=C:\\x y";
        QTest::addRow("no restart") << passive << QStringList{QStringLiteral("--x")}
                                    << QStringList{} << false << "/P /UPDATE";
    }
    void nsis_command() {
        QFETCH(int, mode);
        QFETCH(QStringList, relaunch);
        QFETCH(QStringList, extra);
        QFETCH(bool, restart);
        QFETCH(QString, expect);
        InstallerOptions o;
        o.mode = static_cast<InstallMode>(mode);
        for (const auto& a : relaunch)
            o.relaunch_args.push_back(a.toStdString());
        for (const auto& a : extra)
            o.installer_args.push_back(a.toStdString());
        o.restart_after_install = restart;
        QCOMPARE(QString::fromStdString(join_parameters(nsis_parameters(o))), expect);
    }

    void msi_command_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("relaunch");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expect");
        QTest::addRow("passive")
            << int(InstallMode::Passive) << QStringList{} << true << "C:\\T\\r.msi"
            << "/i C:\\T\\r.msi /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"";
        QTest::addRow("quiet with args")
            << int(InstallMode::Quiet) << QStringList{QStringLiteral("-a"), QStringLiteral("b c")}
            << true << "C:\\T\\r.msi"
            << "/i C:\\T\\r.msi /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"-a \"\"b "
               "c\"\"\"";
        QTest::addRow("basicUi no restart")
            << int(InstallMode::BasicUi) << QStringList{} << false << "C:\\T\\r.msi"
            << "/i C:\\T\\r.msi /qb+ /promptrestart";
        QTest::addRow("path with space quoted")
            << int(InstallMode::Passive) << QStringList{} << false << "C:\\Users\\Ana Maria\\r.msi"
            << "/i \"C:\\Users\\Ana Maria\\r.msi\" /passive /promptrestart";
    }
    void msi_command() {
        QFETCH(int, mode);
        QFETCH(QStringList, relaunch);
        QFETCH(bool, restart);
        QFETCH(QString, path);
        QFETCH(QString, expect);
        InstallerOptions o;
        o.mode = static_cast<InstallMode>(mode);
        for (const auto& a : relaunch)
            o.relaunch_args.push_back(a.toStdString());
        o.installer_args = {};
        o.restart_after_install = restart;
        QCOMPARE(QString::fromStdString(join_parameters(msi_parameters(path.toStdString(), o))),
                 expect);
    }

    void msi_installer_args_before_autolaunch() {
        InstallerOptions o;
        o.installer_args = {"REBOOT=ReallySuppress"};
        QCOMPARE(QString::fromStdString(join_parameters(msi_parameters("p.msi", o))),
                 QStringLiteral("/i p.msi /passive /promptrestart REBOOT=ReallySuppress "
                                "AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""));
    }

    void msiexec_location() {
        QCOMPARE(QString::fromStdString(msiexec_path(std::string("C:\\Windows"))),
                 QStringLiteral("C:\\Windows\\System32\\msiexec.exe"));
        QCOMPARE(QString::fromStdString(msiexec_path(std::nullopt)), QStringLiteral("msiexec.exe"));
    }

    void install_modes() {
        QVERIFY(parse_install_mode("basicUi") == InstallMode::BasicUi);
        QVERIFY(parse_install_mode("quiet") == InstallMode::Quiet);
        QVERIFY(parse_install_mode("passive") == InstallMode::Passive);
        QVERIFY(!parse_install_mode("Passive"));
    }

    void shell_execute_texts_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("expect");
        QTest::addRow("0") << 0 << "the system is out of memory or resources";
        for (int code : {2, 3, 5, 8, 11})
            QTest::addRow("%d", code) << code << QStringLiteral("system %1").arg(code);
        QTest::addRow("26") << 26 << "a sharing violation occurred";
        QTest::addRow("27") << 27 << "no application is associated with the installer";
        QTest::addRow("31") << 31 << "no application is associated with the installer";
        for (int code : {28, 29, 30})
            QTest::addRow("%d", code) << code << "the DDE transaction failed";
        QTest::addRow("32") << 32 << "the specified DLL was not found";
        QTest::addRow("1") << 1 << "ShellExecuteW failed with code 1";
        QTest::addRow("12") << 12 << "ShellExecuteW failed with code 12";
        QTest::addRow("-5") << -5 << "ShellExecuteW failed with code -5";
    }
    void shell_execute_texts() {
        QFETCH(int, result);
        QFETCH(QString, expect);
        auto fake_system = [](int code) { return "system " + std::to_string(code); };
        QCOMPARE(QString::fromStdString(shell_execute_error_text(result, fake_system)), expect);
    }

    void update_dir_naming_and_collision() {
        QTemporaryDir tmp;
        const fs::path root = tmp.path().toStdString();
        fs::create_directory(root / "RUVIA-0.4.0-updater-AAAAAA");
        int draws = 0;
        auto suffix = [&draws] {
            return ++draws == 1 ? std::string("AAAAAA") : std::string("BBBBBB");
        };
        auto dir = create_update_dir(root, "RUVIA", "0.4.0", suffix);
        QVERIFY(dir.ok());
        QCOMPARE(QString::fromStdString(dir->filename().string()),
                 QStringLiteral("RUVIA-0.4.0-updater-BBBBBB"));
        QCOMPARE(draws, 2);
        const std::string real = random_suffix();
        QCOMPARE(real.size(), std::size_t{6});
        for (char c : real)
            QVERIFY(std::isalnum(static_cast<unsigned char>(c)));
        QCOMPARE(QString::fromStdString(installer_file_name("RUVIA", "0.4.0", ".exe")),
                 QStringLiteral("RUVIA-0.4.0-installer.exe"));
    }

    void write_new_file_never_overwrites() {
        QTemporaryDir tmp;
        const fs::path f = fs::path(tmp.path().toStdString()) / "x.exe";
        QVERIFY(ruvia::platform::write_new_file_durably(f, "one").ok());
        QVERIFY(!ruvia::platform::write_new_file_durably(f, "two").ok());
        QCOMPARE(update_test::read_file(QString::fromStdString(f.string())), QByteArray("one"));
    }

    void unpack_good_archive() {
        QTemporaryDir tmp;
        QByteArray zip =
            update_test::make_zip(tmp.path(), {{QStringLiteral("readme.txt"), "r"},
                                               {QStringLiteral("sub/other.bin"), "o"},
                                               {QStringLiteral("setup.exe"), "MZinstaller"}});
        QVERIFY(!zip.isEmpty());
        const fs::path dir = fs::path(tmp.path().toStdString()) / "out";
        fs::create_directory(dir);
        auto s = unpack_zip(update_test::to_std(zip), dir);
        QVERIFY2(s.ok(), s.ok() ? "" : s.error().text.c_str());
        QCOMPARE(update_test::read_file(QString::fromStdString((dir / "setup.exe").string())),
                 QByteArray("MZinstaller"));
        QVERIFY(fs::exists(dir / "sub" / "other.bin"));
        auto found = find_installer(dir);
        QVERIFY(found);
        QCOMPARE(QString::fromStdString(found->filename().string()), QStringLiteral("setup.exe"));
    }

    void unpack_refuses_data() {
        QTest::addColumn<QString>("name");
        QTest::addRow("parent") << "../evil.exe";
        QTest::addRow("nested parent") << "a/../../evil.exe";
        QTest::addRow("absolute") << "/tmp/evil.exe";
        QTest::addRow("backslash parent") << "..\\evil.exe";
        QTest::addRow("drive") << "C:/evil.exe";
        QTest::addRow("symlink") << "link:setup.exe";
    }
    void unpack_refuses() {
        QFETCH(QString, name);
        QTemporaryDir tmp;
        QByteArray zip = update_test::make_zip(
            tmp.path(), {{QStringLiteral("first.txt"), "f"}, {name, "/etc/passwd"}});
        QVERIFY(!zip.isEmpty());
        const fs::path dir = fs::path(tmp.path().toStdString()) / "a" / "out";
        fs::create_directories(dir);
        auto s = unpack_zip(update_test::to_std(zip), dir);
        QVERIFY(!s.ok());
        QCOMPARE(entries_in(dir), std::size_t{0}); // refused before anything is written
        QVERIFY(!fs::exists(fs::path(tmp.path().toStdString()) / "a" / "evil.exe"));
        QVERIFY(!fs::exists(fs::path(tmp.path().toStdString()) / "evil.exe"));
    }

    void unpack_refuses_oversized() {
        QTemporaryDir tmp;
        QByteArray zip = update_test::make_zip(
            tmp.path(), {{QStringLiteral("setup.exe"), QByteArray(4096, 'M')}});
        const fs::path dir = fs::path(tmp.path().toStdString()) / "out";
        fs::create_directory(dir);
        QVERIFY(!unpack_zip(update_test::to_std(zip), dir, 1024).ok());
        QCOMPARE(entries_in(dir), std::size_t{0});
    }

    // An entry that declares 4 GiB in an archive of a few hundred bytes: nothing is held for
    // the declared size. The unpacking runs in a child with little address space to spare.
    void unpack_bounds_what_an_entry_declares() {
        QTemporaryDir tmp;
        const QString out = tmp.path() + QStringLiteral("/declared.zip");
        const QString script =
            QStringLiteral("import sys, zipfile, struct\n"
                           "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                           "z.writestr('setup.exe', b'MZ' * 64)\n"
                           "z.close()\n"
                           "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                           "big = struct.pack('<I', 0xFFFFFFF0)\n"
                           "b[22:26] = big\n"
                           "c = b.find(b'PK\\x01\\x02')\n"
                           "b[c + 24:c + 28] = big\n"
                           "open(sys.argv[1], 'wb').write(b)\n");
        QCOMPARE(update_test::run(QStringLiteral("/usr/bin/python3"),
                                  {QStringLiteral("-c"), script, out})
                     .exit_code,
                 0);
        const std::string zip = update_test::to_std(update_test::read_file(out));
        QVERIFY(zip.size() < 1024);
        const fs::path dir = fs::path(tmp.path().toStdString()) / "out";
        fs::create_directory(dir);
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            std::signal(SIGABRT, SIG_DFL); // an abort here is the finding, not a test crash
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            // What the process holds now, plus 256 MiB.
            long pages = 0;
            if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(f, "%ld", &pages) != 1)
                    pages = 0;
                std::fclose(f);
            }
            limit.rlim_cur =
                static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                (rlim_t{256} << 20);
            setrlimit(RLIMIT_AS, &limit);
            const auto s = unpack_zip(zip, dir);
            _exit(s.ok() ? 1 : 0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY2(WIFEXITED(status), "the unpacking did not end by itself (out of memory?)");
        QCOMPARE(WEXITSTATUS(status), 0); // refused: the archive holds far less than it declares
        QVERIFY(!fs::exists(dir / "setup.exe"));
    }

    void unpack_damaged() {
        QTemporaryDir tmp;
        auto s = unpack_zip(std::string("PK\x03\x04garbage", 11), tmp.path().toStdString());
        QVERIFY(!s.ok());
        QVERIFY(!s.error().text.empty());
    }

    // The Windows sequence, with a starter that records instead of ShellExecuteW.
    void windows_install_data() {
        QTest::addColumn<QByteArray>("payload"); // "zip:" + entries "name=content;..." or raw
        QTest::addColumn<QString>("error");      // empty: started
        QTest::addColumn<QString>("program");    // file name of the program, or msiexec path
        QTest::addColumn<QString>("parameters"); // with {dir} for the folder
        QTest::addRow("nsis") << update_test::nsis_installer("installer") << ""
                              << "RUVIA-0.4.0-installer.exe"
                              << "/P /UPDATE /R /ARGS --hidden \"C:\\A B\"";
        QTest::addRow("msi") << QByteArray::fromHex("D0CF11E0A1B11AE1") + "rest" << QString()
                             << "C:\\Windows\\System32\\msiexec.exe"
                             << "/i {dir}/RUVIA-0.4.0-installer.msi /passive /promptrestart "
                                "AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--hidden \"\"C:\\A B\"\"\"";
        QTest::addRow("zip with exe") << QByteArray("zip:notes.txt=n;setup.exe=NSIS") << ""
                                      << "setup.exe"
                                      << "/P /UPDATE /R /ARGS --hidden \"C:\\A B\"";
        QTest::addRow("zip with upper-case exe")
            << QByteArray("zip:SETUP.EXE=MZx") << kBinaryNotFound << ""
            << "";
        QTest::addRow("zip without installer")
            << QByteArray("zip:notes.txt=n") << kBinaryNotFound << ""
            << "";
        QTest::addRow("unknown") << QByteArray("#!/bin/sh") << kInvalidBinaryFormat << ""
                                 << "";
        // Signed files that only start like an installer: nothing is written or started.
        const QString not_windows =
            QStringLiteral("the update is not an NSIS installer or an MSI package for Windows");
        QTest::addRow("MZ without a PE header") << QByteArray("MZ installer") << not_windows << ""
                                                << "";
        QByteArray pe_only = update_test::nsis_installer();
        pe_only.chop(16);
        QTest::addRow("PE without the NSIS header")
            << pe_only + QByteArray(600, 'x') << not_windows << ""
            << "";
        QTest::addRow("zip with a text named exe")
            << QByteArray("zip:setup.exe=MZx") << not_windows << ""
            << "";
    }
    void windows_install() {
        QFETCH(QByteArray, payload);
        QFETCH(QString, error);
        QFETCH(QString, program);
        QFETCH(QString, parameters);
        QTemporaryDir tmp;
        if (payload.startsWith("zip:")) {
            QList<QPair<QString, QByteArray>> entries;
            for (const auto& e : payload.mid(4).split(';')) {
                auto kv = e.split('=');
                entries.append({QString::fromLatin1(kv[0]),
                                kv[1] == "NSIS" ? update_test::nsis_installer() : kv[1]});
            }
            payload = update_test::make_zip(tmp.path(), entries);
            QFile::remove(tmp.path() + QStringLiteral("/archive.zip"));
        }
        WindowsInstallRequest req;
        req.app_name = "RUVIA";
        req.version = "0.4.0";
        req.options.relaunch_args = {"--hidden", "C:\\A B"};
        req.system_root = "C:\\Windows";
        int hooks = 0, exits = 0;
        req.before_exit = [&hooks] { ++hooks; };
        Started started;
        WindowsInstallSeams seams;
        seams.start = [&started](const std::string& p, const std::string& a) {
            started = {p, a, started.calls + 1};
            return ruvia::Status{};
        };
        seams.unpack = [](std::string_view z, const fs::path& d) { return unpack_zip(z, d); };
        seams.exit_process = [&exits](int status) {
            QCOMPARE(status, 0);
            ++exits;
        };
        auto s = install_on_windows(req, stage(tmp, payload), seams);
        if (!error.isEmpty()) {
            QVERIFY(!s.ok());
            QCOMPARE(QString::fromStdString(s.error().text), error);
            QCOMPARE(started.calls, 0);
            QCOMPARE(hooks, 0);
            QCOMPARE(exits, 0);
            QCOMPARE(entries_in(tmp.path().toStdString()), std::size_t{0}); // nothing stays
            return;
        }
        QVERIFY2(s.ok(), s.ok() ? "" : s.error().text.c_str());
        QCOMPARE(started.calls, 1);
        QCOMPARE(hooks, 1);
        QCOMPARE(exits, 1);
        const QDir root(tmp.path());
        const QStringList dirs = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(dirs.size(), 1);
        const QString dir = root.filePath(dirs[0]);
        // The download's staged file became the installer, or gave way to the archive's.
        QCOMPARE(QDir(dir).entryList(QDir::Files).filter(QStringLiteral(".download")).size(), 0);
        if (program.endsWith(QLatin1String("msiexec.exe"))) {
            QCOMPARE(QString::fromStdString(started.program), program);
            QVERIFY(QFile::exists(dir + QStringLiteral("/RUVIA-0.4.0-installer.msi")));
        } else {
            QCOMPARE(QString::fromStdString(started.program), dir + QLatin1Char('/') + program);
            QVERIFY(QFile::exists(QString::fromStdString(started.program)));
        }
        parameters.replace(QStringLiteral("{dir}"), dir);
        QCOMPARE(QString::fromStdString(started.parameters), parameters);
    }

    void windows_start_failure_keeps_running() {
        QTemporaryDir tmp;
        WindowsInstallRequest req;
        req.app_name = "RUVIA";
        req.version = "0.4.0";
        int hooks = 0, exits = 0;
        req.before_exit = [&hooks] { ++hooks; };
        WindowsInstallSeams seams;
        seams.start = [](const std::string&, const std::string&) {
            return ruvia::Status(ruvia::make_error(shell_execute_error_text(31)));
        };
        seams.exit_process = [&exits](int) { ++exits; };
        auto s = install_on_windows(req, stage(tmp, update_test::nsis_installer()), seams);
        QVERIFY(!s.ok());
        QCOMPARE(QString::fromStdString(s.error().text),
                 QStringLiteral("no application is associated with the installer"));
        QCOMPARE(hooks, 1); // the clean-up already ran
        QCOMPARE(exits, 0);
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
                 1); // left in place
    }
};

QTEST_GUILESS_MAIN(InstallerTest)
#include "InstallerTest.moc"
