// The global script interface, run in node against a recording stand-in for the platform's
// invoke function (tests/bridge/global_script_harness.js), with a delivery script made by the
// event bus.

#include "bridge/EventBus.h"
#include "bridge/GlobalScript.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace ruvia;

// Checks the scripts from bridge::global_scripts() first as text, by searching for strings they
// must contain, and then by execution in node. For the run they are written to a temporary
// directory beside a delivery script, and the harness gets that directory as its argument.
class TestGlobalScript final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void five_scripts();
    void runs_in_a_page();
};

void TestGlobalScript::five_scripts() {
    const auto scripts = bridge::global_scripts();
    QCOMPARE(scripts.size(), std::size_t(5));
    QVERIFY(scripts[0].find("window.__RUVIA__ = ruvia") != std::string::npos);
    const char* plugins[] = {"autostart", "notification", "opener", "updater"};
    for (std::size_t i = 0; i < 4; ++i) {
        // Script 0 is the base interface, so plugin i sits at i + 1: updater, at 3, is looked for
        // in script 4. The closing bar keeps a longer plugin name from matching.
        QVERIFY2(scripts[i + 1].find(std::string("plugin:") + plugins[i] + "|") !=
                     std::string::npos,
                 plugins[i]);
    }
}

void TestGlobalScript::runs_in_a_page() {
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
        QSKIP("node is not installed (scripts/setup installs it)");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto write = [&](const QString& name, const std::string& text) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
    };
    const auto scripts = bridge::global_scripts();
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        // The number in the file name keeps the position in the list, giving script-0.js to
        // script-4.js.
        write(QStringLiteral("script-%1.js").arg(i), scripts[i]);
    }
    // As the platform's bootstrap hands a message to the hook: parsed from its JSON text.
    const std::string message = bridge::EventBus::delivery_message(
        "feed:new",
        "{\"n\":4,\"text\":\"ol\u00e1\u2028\",\"__proto__\":{\"x\":1},\"lone\":\"\\ud83d\"}", {1});
    // The message is already JSON, and dump() quotes it once more as a string literal for
    // JSON.parse. Pasted in as an object literal, its __proto__ key would set the prototype
    // instead of becoming an ordinary key.
    write(QStringLiteral("delivery.js"), std::string(bridge::EventBus::delivery_hook) +
                                             "(JSON.parse(" + nlohmann::json(message).dump() +
                                             "))");

    const QString harness = qEnvironmentVariable("RUVIA_SOURCE_DIR") +
                            QStringLiteral("/tests/bridge/global_script_harness.js");
    QProcess process;
    // Error output joins the normal output, so a script failure shows in the message below, and
    // stray output breaks the final comparison with ok.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(node, {harness, dir.path()});
    QVERIFY(process.waitForFinished(60000));
    const QString output = QString::fromUtf8(process.readAll());
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             qPrintable(output));
    QCOMPARE(output.trimmed(), QStringLiteral("ok"));
}

QTEST_GUILESS_MAIN(TestGlobalScript)
#include "TestGlobalScript.moc"
