// The data folder's one reader against what can stand in place of a small file: only a
// regular file (or a link to one) within the bound is read; a pipe, a device, a folder or a
// larger file is an error at once, and a missing name is no file.
#include "platform/FileRead.h"
#include "support/HostileFiles.h"

#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

using ruvia::platform::read_small_regular_file;
namespace fs = std::filesystem;

class TestFileRead final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void regular_files_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("through_link");
        QTest::addRow("empty") << QByteArray() << false;
        QTest::addRow("at the bound") << QByteArray(64, 'a') << false;
        QTest::addRow("through a link") << QByteArray("0.3.2\n") << true;
    }
    void regular_files() {
        QFETCH(QByteArray, content);
        QFETCH(bool, through_link);
        QTemporaryDir dir;
        const fs::path file = fs::path(dir.path().toStdString()) / "f";
        std::ofstream(file, std::ios::binary) << content.toStdString();
        fs::path read_from = file;
        if (through_link) {
            read_from = file.parent_path() / "link";
            fs::create_symlink(file, read_from);
        }
        const auto bytes = read_small_regular_file(read_from, 64);
        QVERIFY2(bytes.ok(), bytes.ok() ? "" : bytes.error().text.c_str());
        QVERIFY(bytes->has_value());
        QCOMPARE(QByteArray::fromStdString(**bytes), content);
    }

    void missing_names_are_no_file() {
        QTemporaryDir dir;
        const fs::path root(dir.path().toStdString());
        fs::create_symlink(root / "nowhere", root / "dangling");
        for (const fs::path& p : {root / "absent", root / "dangling", root / "absent" / "f"}) {
            const auto bytes = read_small_regular_file(p, 64);
            QVERIFY2(bytes.ok(), bytes.ok() ? "" : bytes.error().text.c_str());
            QVERIFY(!bytes->has_value());
        }
    }

    void anything_else_is_refused_at_once_data() {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QByteArray>("error");
        const QByteArray not_regular = "não é um ficheiro normal";
        QTest::addRow("named pipe") << QByteArray("pipe") << not_regular;
        QTest::addRow("link to /dev/zero") << QByteArray("dev-zero") << not_regular;
        QTest::addRow("folder") << QByteArray("folder") << not_regular;
        QTest::addRow("one byte over")
            << QByteArray("oversize") << QByteArray("o ficheiro é grande demais");
    }
    void anything_else_is_refused_at_once() {
        QFETCH(QByteArray, kind);
        QFETCH(QByteArray, error);
        QTemporaryDir dir;
        const fs::path file = fs::path(dir.path().toStdString()) / "f";
        QVERIFY(ruvia::test::make_hostile_file(file, kind.toStdString(), 65));
        ruvia::test::PipeUnblocker unblocker(file, std::chrono::seconds(5));
        const auto bytes = read_small_regular_file(file, 64);
        QVERIFY2(!unblocker.fired(), "the reader waited on the pipe");
        QVERIFY(!bytes.ok());
        QCOMPARE(QByteArray::fromStdString(bytes.error().text), error);
    }
};

QTEST_GUILESS_MAIN(TestFileRead)
#include "TestFileRead.moc"
