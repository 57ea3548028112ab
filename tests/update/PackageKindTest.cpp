// The package-kind marker: an unstamped executable has no package kind; a copy stamped by
// scripts/stamp-package-kind reports the stamped kind, and stamping keeps the file's length.
#include "update/PackageKind.h"

#include "update/UpdateTestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <cstring>

using namespace ruvia::update;

class PackageKindTest final : public QObject {
    Q_OBJECT

    QString stamp_ =
        qEnvironmentVariable("RUVIA_SOURCE_DIR") + QStringLiteral("/scripts/stamp-package-kind");

    QString stamped_copy(const QTemporaryDir& dir, const QString& kind, int* rc = nullptr) {
        const QString copy = dir.path() + QStringLiteral("/probe-") + kind;
        QFile::copy(QCoreApplication::applicationFilePath(), copy);
        QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);
        auto r = update_test::run(QStringLiteral("/usr/bin/python3"), {stamp_, copy, kind});
        if (rc)
            *rc = r.exit_code;
        return copy;
    }

  private Q_SLOTS:
    void unstamped_has_no_kind() {
        QVERIFY(!running_package_kind());
        QCOMPARE(QString::fromLatin1(build_os_name().data(), int(build_os_name().size())),
                 QStringLiteral("linux"));
        QCOMPARE(QString::fromLatin1(build_arch_name().data(), int(build_arch_name().size())),
                 QStringLiteral("x86_64"));
    }

    void stamped_copy_reports_kind_data() {
        QTest::addColumn<QString>("kind");
        for (const char* k : {"appimage", "deb", "rpm", "msi", "nsis"})
            QTest::addRow("%s", k) << QString::fromLatin1(k);
    }
    void stamped_copy_reports_kind() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        int rc = -1;
        const QString copy = stamped_copy(dir, kind, &rc);
        QCOMPARE(rc, 0);
        QCOMPARE(QFileInfo(copy).size(), QFileInfo(QCoreApplication::applicationFilePath()).size());
        auto r = update_test::run(copy, {QStringLiteral("--print-package-kind")});
        QCOMPARE(r.out.trimmed(), kind.toLatin1());
        // Stamping again replaces the kind in the same slot.
        auto again = update_test::run(QStringLiteral("/usr/bin/python3"),
                                      {stamp_, copy, QStringLiteral("deb")});
        QCOMPARE(again.exit_code, 0);
        QCOMPARE(update_test::run(copy, {QStringLiteral("--print-package-kind")}).out.trimmed(),
                 QByteArray("deb"));
    }

    // $APPIMAGE names the file an AppImage runs from; in any other copy it is some other
    // program's variable, and naming that file would start or replace another program.
    void appimage_variable_believed_only_when_stamped_data() {
        QTest::addColumn<QString>("kind"); // empty: not stamped
        QTest::addColumn<QByteArray>("appimage");
        QTest::addColumn<QByteArray>("believed");
        QTest::addRow("unstamped")
            << QString() << QByteArray("/opt/Other.AppImage") << QByteArray("none");
        QTest::addRow("deb") << QStringLiteral("deb") << QByteArray("/opt/Other.AppImage")
                             << QByteArray("none");
        QTest::addRow("appimage") << QStringLiteral("appimage")
                                  << QByteArray("/home/u/RUVIA.AppImage")
                                  << QByteArray("/home/u/RUVIA.AppImage");
        QTest::addRow("appimage, variable empty")
            << QStringLiteral("appimage") << QByteArray("") << QByteArray("none");
    }
    void appimage_variable_believed_only_when_stamped() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, appimage);
        QFETCH(QByteArray, believed);
        QTemporaryDir dir;
        const QString copy =
            kind.isEmpty() ? QCoreApplication::applicationFilePath() : stamped_copy(dir, kind);
        qputenv("APPIMAGE", appimage);
        auto r = update_test::run(copy, {QStringLiteral("--print-appimage")});
        qunsetenv("APPIMAGE");
        QCOMPARE(r.out.trimmed(), believed);
    }

    void unknown_kind_is_refused() {
        QTemporaryDir dir;
        int rc = 0;
        stamped_copy(dir, QStringLiteral("snap"), &rc);
        QVERIFY(rc != 0);
    }
};

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--print-package-kind") == 0) {
        auto kind = running_package_kind();
        std::printf("%s\n", kind ? std::string(package_kind_name(*kind)).c_str() : "none");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--print-appimage") == 0) {
        std::printf("%s\n", running_appimage().value_or("none").c_str());
        return 0;
    }
    QCoreApplication app(argc, argv);
    PackageKindTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "PackageKindTest.moc"
