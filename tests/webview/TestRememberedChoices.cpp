// The remembered choices' file against what can stand in its place in the data folder: the
// answers of a good file hold; a named pipe, a link to an endless device, a folder or a file over
// 1 MiB gives one line and nothing remembered, at once.
#include "platform/qt/RememberedChoices.h"
#include "shell/StderrCapture.h"
#include "support/HostileFiles.h"

#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

using ruvia::platform::RememberedChoices;
using ruvia::test::count;

namespace {

const QUrl kSite(QStringLiteral("https://app.ruvia.example/p"));

} // namespace

class TestRememberedChoices final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void good_file_is_read() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("escolhas.json"));
        std::ofstream(path.toStdString())
            << R"({"zoom":{"https://app.ruvia.example":1.5},)"
               R"("permissions":{"https://app.ruvia.example":{"notifications":true}}})";
        RememberedChoices choices(nullptr, path);
        QCOMPARE(choices.zoom(kSite), std::optional<double>(1.5));
        QCOMPARE(choices.permission(kSite, ruvia::platform::PermissionKind::Notifications),
                 std::optional<bool>(true));
    }

    void no_regular_file_is_ignored_with_one_line_data() {
        QTest::addColumn<QByteArray>("kind");
        QTest::addRow("named pipe") << QByteArray("pipe");
        QTest::addRow("link to /dev/zero") << QByteArray("dev-zero");
        QTest::addRow("folder") << QByteArray("folder");
        QTest::addRow("over 1 MiB") << QByteArray("oversize");
    }
    void no_regular_file_is_ignored_with_one_line() {
        QFETCH(QByteArray, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("escolhas.json"));
        QVERIFY(ruvia::test::make_hostile_file(path.toStdString(), kind.toStdString(),
                                               (std::size_t{1} << 20) + 1));
        ruvia::test::PipeUnblocker unblocker(path.toStdString(), std::chrono::seconds(5));
        ruvia::test::StderrCapture captured;
        RememberedChoices choices(nullptr, path);
        const std::string lines = captured.text();
        QVERIFY2(!unblocker.fired(), "the start waited on the pipe");
        QCOMPARE(choices.zoom(kSite), std::optional<double>());
        QCOMPARE(count(lines, "RUVIA: escolhas guardadas ignoradas ("), 1);
        QCOMPARE(count(lines, "RUVIA: "), 1);
    }
};

QTEST_GUILESS_MAIN(TestRememberedChoices)
#include "TestRememberedChoices.moc"
