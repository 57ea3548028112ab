// The host commands' argument contract, their results and effects, through the command
// handler as the platform calls it (a server page in the main window, so every call passes the
// permission check).

#include "BridgeFixture.h"
#include "bridge/HostCommands.h"

#include <QTest>

using namespace ruvia;
using ruvia::testing::BridgeFixture;

namespace {

std::string reply_text(const platform::CommandReply& reply) {
    return reply.ok() ? "ok " + reply.value() : "error " + reply.error().text;
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// No notification, no indicator change, nothing else the platform would have seen.
bool untouched(const platform::fake::FakeApp& app) {
    for (const auto& entry : app.log()) {
        if (entry.starts_with("notify") || entry.starts_with("tray ") ||
            entry.starts_with("window ")) {
            return false;
        }
    }
    return true;
}

} // namespace

class TestCommandDispatcher final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void arguments_data();
    void arguments();
    void notify_effects_data();
    void notify_effects();
    void notify_failure_keeps_new_link();
    void lone_surrogate_in_link_is_carried();
    void server_url_is_verbatim();
    void show_window_brings_main_forward();
    void show_window_without_main_window();
    void visible_text_data();
    void visible_text();
};

void TestCommandDispatcher::arguments_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("args"); // "<none>" for no argument object
    QTest::addColumn<bool>("bytes");
    QTest::addColumn<QString>("expected"); // "ok <json>" or "error <text>"

    const QString none = QStringLiteral("<none>");
    const auto row = [](const char* name, const char* command, const QString& args, bool bytes,
                        const QString& expected) {
        QTest::addRow("%s", name) << QString::fromUtf8(command) << args << bytes << expected;
    };
    const auto j = [](const char* s) { return QString::fromUtf8(s); };

    // notify
    row("notify minimal", "notify", j(R"({"title":"T","sound":true})"), false, j("ok null"));
    row("notify all keys", "notify", j(R"({"title":"T","body":"B","link":"/x","sound":false})"),
        false, j("ok null"));
    row("notify nulls for optional", "notify",
        j(R"({"title":"T","body":null,"link":null,"sound":false})"), false, j("ok null"));
    row("notify extra keys ignored", "notify", j(R"({"title":"T","sound":true,"icon":5})"), false,
        j("ok null"));
    row("notify missing sound", "notify", j(R"({"title":"T"})"), false,
        j("error command notify missing required key sound"));
    row("notify missing title", "notify", j(R"({"sound":true})"), false,
        j("error command notify missing required key title"));
    row("notify no object", "notify", none, false,
        j("error command notify missing required key title"));
    row("notify array instead of object", "notify", j("[1,2]"), false,
        j("error command notify missing required key title"));
    row("notify keys are case-sensitive", "notify", j(R"({"Title":"T","sound":true})"), false,
        j("error command notify missing required key title"));
    row("notify null sound", "notify", j(R"({"title":"T","sound":null})"), false,
        j("error invalid args `sound` for command `notify`: invalid type: null, expected a "
          "boolean"));
    row("notify string sound", "notify", j(R"({"title":"T","sound":"true"})"), false,
        j("error invalid args `sound` for command `notify`: invalid type: string \"true\", "
          "expected a boolean"));
    row("notify number title", "notify", j(R"({"title":3,"sound":true})"), false,
        j("error invalid args `title` for command `notify`: invalid type: integer `3`, expected "
          "a string"));
    row("notify null title", "notify", j(R"({"title":null,"sound":true})"), false,
        j("error invalid args `title` for command `notify`: invalid type: null, expected a "
          "string"));
    row("notify number body", "notify", j(R"({"title":"T","body":5,"sound":true})"), false,
        j("error invalid args `body` for command `notify`: invalid type: integer `5`, expected a "
          "string"));
    row("notify boolean link", "notify", j(R"({"title":"T","link":true,"sound":true})"), false,
        j("error invalid args `link` for command `notify`: invalid type: boolean `true`, "
          "expected a string"));
    row("notify table order: title before sound", "notify", j(R"({"title":1})"), false,
        j("error invalid args `title` for command `notify`: invalid type: integer `1`, expected "
          "a string"));
    row("notify table order: body before missing sound", "notify", j(R"({"title":"T","body":[]})"),
        false,
        j("error invalid args `body` for command `notify`: invalid type: sequence, expected a "
          "string"));
    row("notify bytes payload", "notify", none, true,
        j("error command notify expected a value for key title but the IPC call used a bytes "
          "payload"));

    // set_unread
    row("set_unread count only", "set_unread", j(R"({"count":3})"), false, j("ok null"));
    row("set_unread all keys", "set_unread", j(R"({"count":3,"badge":[1,2],"attention":true})"),
        false, j("ok null"));
    row("set_unread nulls for optional", "set_unread",
        j(R"({"count":3,"badge":null,"attention":null})"), false, j("ok null"));
    row("set_unread largest count", "set_unread", j(R"({"count":4294967295})"), false,
        j("ok null"));
    row("set_unread extra keys ignored", "set_unread", j(R"({"count":0,"sound":"x"})"), false,
        j("ok null"));
    row("set_unread count as string", "set_unread", j(R"({"count":"3"})"), false,
        j("error invalid args `count` for command `set_unread`: invalid type: string \"3\", "
          "expected u32"));
    row("set_unread count 3.5", "set_unread", j(R"({"count":3.5})"), false,
        j("error invalid args `count` for command `set_unread`: invalid type: floating point "
          "`3.5`, expected u32"));
    row("set_unread count 2.0", "set_unread", j(R"({"count":2.0})"), false,
        j("error invalid args `count` for command `set_unread`: invalid type: floating point "
          "`2.0`, expected u32"));
    row("set_unread count 1e0", "set_unread", j(R"({"count":1e0})"), false,
        j("error invalid args `count` for command `set_unread`: invalid type: floating point "
          "`1.0`, expected u32"));
    row("set_unread count -1", "set_unread", j(R"({"count":-1})"), false,
        j("error invalid args `count` for command `set_unread`: invalid value: integer `-1`, "
          "expected u32"));
    row("set_unread count 4294967296", "set_unread", j(R"({"count":4294967296})"), false,
        j("error invalid args `count` for command `set_unread`: invalid value: integer "
          "`4294967296`, expected u32"));
    row("set_unread count null", "set_unread", j(R"({"count":null})"), false,
        j("error invalid args `count` for command `set_unread`: invalid type: null, expected "
          "u32"));
    row("set_unread missing count", "set_unread", j(R"({"badge":[1]})"), false,
        j("error command set_unread missing required key count"));
    row("set_unread badge 256", "set_unread", j(R"({"count":1,"badge":[1,256]})"), false,
        j("error invalid args `badge` for command `set_unread`: invalid value: integer `256`, "
          "expected u8"));
    row("set_unread badge negative", "set_unread", j(R"({"count":1,"badge":[-1]})"), false,
        j("error invalid args `badge` for command `set_unread`: invalid value: integer `-1`, "
          "expected u8"));
    row("set_unread badge string element", "set_unread", j(R"({"count":1,"badge":["x"]})"), false,
        j("error invalid args `badge` for command `set_unread`: invalid type: string \"x\", "
          "expected u8"));
    row("set_unread badge not an array", "set_unread", j(R"({"count":1,"badge":"x"})"), false,
        j("error invalid args `badge` for command `set_unread`: invalid type: string \"x\", "
          "expected a sequence"));
    row("set_unread attention string", "set_unread", j(R"({"count":1,"attention":"yes"})"), false,
        j("error invalid args `attention` for command `set_unread`: invalid type: string "
          "\"yes\", expected a boolean"));
    row("set_unread bytes payload", "set_unread", none, true,
        j("error command set_unread expected a value for key count but the IPC call used a "
          "bytes payload"));

    // commands without arguments ignore whatever they are sent
    row("show_window no args", "show_window", none, false, j("ok null"));
    row("show_window ignores object", "show_window", j(R"({"x":1})"), false, j("ok null"));
    row("show_window ignores bytes", "show_window", none, true, j("ok null"));
    const QString url =
        QStringLiteral("ok \"") + q(std::string(build::server_base_url)) + QStringLiteral("\"");
    row("server_url ignores object", "server_url", j(R"({"x":1})"), false, url);
    row("server_url ignores bytes", "server_url", none, true, url);

    // Each string key is judged on its own: a lone surrogate fails the key that holds it (a
    // pair is one character), except in `link`, which is only carried back to the page.
    row("notify lone surrogate in title", "notify", j(R"({"title":"a\ud83d","sound":true})"), false,
        j("error invalid args `title` for command `notify`: invalid value: a string holding the "
          "lone surrogate \\ud83d, expected a string"));
    row("notify lone surrogate in body", "notify",
        j(R"({"title":"T","body":"\udc00x","link":"\ud83d","sound":true})"), false,
        j("error invalid args `body` for command `notify`: invalid value: a string holding the "
          "lone surrogate \\udc00, expected a string"));
    row("notify surrogate pair in title", "notify", j(R"({"title":"\ud83d\ude00","sound":true})"),
        false, j("ok null"));
    row("notify lone surrogate in link", "notify",
        j(R"({"title":"T","link":"/m?q=\ud83d","sound":true})"), false, j("ok null"));
    row("event name with a lone surrogate", "plugin:event|listen", j(R"({"event":"a\udfff"})"),
        false,
        j("error invalid args `event` for command `plugin:event|listen`: invalid value: a string "
          "holding the lone surrogate \\udfff, expected a string"));

    // Size and depth are bounded before anything walks the arguments; the refusal names the
    // first key the command reads.
    const auto nested = [](int depth) -> QString {
        return QStringLiteral("{\"title\":\"T\",\"sound\":true,\"x\":") +
               QString(depth - 1, QLatin1Char('[')) + QString(depth - 1, QLatin1Char(']')) +
               QLatin1Char('}');
    };
    row("notify nested 64 deep", "notify", nested(64), false, j("ok null"));
    row("notify nested 65 deep", "notify", nested(65), false,
        j("error invalid args `title` for command `notify`: the JSON text is nested deeper than "
          "64 levels"));
    row("notify nested 100000 deep", "notify", nested(100000), false,
        j("error invalid args `title` for command `notify`: the JSON text is nested deeper than "
          "64 levels"));
    row("emit payload nested 100000 deep", "plugin:event|emit",
        QStringLiteral("{\"event\":\"a\",\"payload\":") + QString(100000, QLatin1Char('[')) +
            QString(100000, QLatin1Char(']')) + QLatin1Char('}'),
        false,
        j("error invalid args `event` for command `plugin:event|emit`: the JSON text is nested "
          "deeper than 64 levels"));
    row("set_unread brackets inside a string do not count", "set_unread",
        QStringLiteral("{\"count\":1,\"x\":\"") + QString(100, QLatin1Char('[')) +
            QStringLiteral("\"}"),
        false, j("ok null"));
    const QString filler(1024 * 1024, QLatin1Char('a'));
    row("notify larger than 1 MiB", "notify",
        QStringLiteral("{\"title\":\"T\",\"sound\":true,\"x\":\"") + filler + QStringLiteral("\"}"),
        false,
        j("error invalid args `title` for command `notify`: the JSON text is larger than 1048576 "
          "bytes"));
    row("notify not JSON", "notify", j(R"({"title":"T",)"), false,
        j("error invalid args `title` for command `notify`: the JSON text is not valid at byte "
          "13: expected a key"));

    // names outside the table never get past the permission check
    row("unknown name", "frobnicate", j("{}"), false,
        j("error Command frobnicate not allowed by ACL"));
    row("name differs in case", "Notify", j(R"({"title":"T","sound":true})"), false,
        j("error Command Notify not allowed by ACL"));
}

void TestCommandDispatcher::arguments() {
    QFETCH(QString, command);
    QFETCH(QString, args);
    QFETCH(bool, bytes);
    QFETCH(QString, expected);

    BridgeFixture f;
    f.last_link->replace(std::string("/before"));
    std::optional<std::string> json;
    if (args != QStringLiteral("<none>")) {
        json = args.toStdString();
    }
    const auto reply = f.call(command.toStdString(), json, bytes);
    QCOMPARE(q(reply_text(reply)), expected);
    if (!reply.ok()) {
        QVERIFY2(untouched(*f.app), "a rejected call had an effect");
        QCOMPARE(f.last_link->copy(), std::optional<std::string>("/before"));
    }
}

void TestCommandDispatcher::notify_effects_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("link"); // "<none>" for none

    const QString none = QStringLiteral("<none>");
    QTest::addRow("title and sound only")
        << QString::fromUtf8(R"({"title":"Nova mensagem","sound":true})")
        << QStringLiteral("notify title=Nova mensagem body=- sound=IM") << none;
    QTest::addRow("sound false gives no sound name")
        << QString::fromUtf8(R"({"title":"T","body":"B","link":"/chat/7","sound":false})")
        << QStringLiteral("notify title=T body=B sound=-") << QStringLiteral("/chat/7");
    QTest::addRow("empty title kept") << QString::fromUtf8(R"({"title":"","sound":false})")
                                      << QStringLiteral("notify title= body=- sound=-") << none;
    QTest::addRow("blank body dropped")
        << QString::fromUtf8(R"({"title":"T","body":"  \n\t\r\n ","sound":false})")
        << QStringLiteral("notify title=T body=- sound=-") << none;
    QTest::addRow("no-break and ideographic spaces are white space")
        << QString::fromUtf8(R"({"title":"T","body":"\u00a0\u3000\u2028","sound":false})")
        << QStringLiteral("notify title=T body=- sound=-") << none;
    QTest::addRow("zero-width space is not white space")
        << QString::fromUtf8(R"({"title":"T","body":"\u200b","sound":false})")
        << QString::fromUtf8("notify title=T body=\u200b sound=-") << none;
    QTest::addRow("body kept untrimmed")
        << QString::fromUtf8(R"({"title":" T ","body":"  olá \n","sound":false})")
        << QString::fromUtf8("notify title= T  body=  olá \n sound=-") << none;
    QTest::addRow("null link clears")
        << QString::fromUtf8(R"({"title":"T","link":null,"sound":true})")
        << QStringLiteral("notify title=T body=- sound=IM") << none;
}

void TestCommandDispatcher::notify_effects() {
    QFETCH(QString, args);
    QFETCH(QString, logged);
    QFETCH(QString, link);

    BridgeFixture f;
    f.last_link->replace(std::string("/earlier"));
    const auto reply = f.call("notify", args.toStdString());
    QCOMPARE(q(reply_text(reply)), QStringLiteral("ok null"));
    QCOMPARE(f.app->log_matching("notify").size(), std::size_t(1));
    QCOMPARE(q(f.app->log_matching("notify").front()), logged);
    const auto expected_link = link == QStringLiteral("<none>")
                                   ? std::optional<std::string>()
                                   : std::optional<std::string>(link.toStdString());
    QCOMPARE(f.last_link->copy(), expected_link);
}

void TestCommandDispatcher::lone_surrogate_in_link_is_carried() {
    BridgeFixture f;
    QVERIFY(
        f.call("notify", std::string(R"({"title":"T","link":"/m?q=\ud83d!","sound":false})")).ok());
    // Kept in its three-byte form, which the script literal writes as \u{d83d}.
    QCOMPARE(f.last_link->copy(), std::optional<std::string>("/m?q=\xED\xA0\xBD!"));
}

void TestCommandDispatcher::notify_failure_keeps_new_link() {
    BridgeFixture f;
    f.last_link->replace(std::string("/earlier"));
    f.app->fail("notify", "o serviço de notificações não respondeu");
    const auto reply = f.call("notify", std::string(R"({"title":"T","link":"/new","sound":true})"));
    QCOMPARE(q(reply_text(reply)),
             QString::fromUtf8("error o serviço de notificações não respondeu"));
    QCOMPARE(f.last_link->copy(), std::optional<std::string>("/new"));
}

void TestCommandDispatcher::server_url_is_verbatim() {
    BridgeFixture f;
    const auto reply = f.call("server_url", std::nullopt);
    QVERIFY(reply.ok());
    QCOMPARE(q(reply.value()),
             QStringLiteral("\"") + q(std::string(build::server_base_url)) + QStringLiteral("\""));
    QVERIFY(untouched(*f.app));
}

void TestCommandDispatcher::show_window_brings_main_forward() {
    BridgeFixture f;
    f.app->fake_window("main")->set_visible(false);
    f.app->fail("window main unminimize", "not minimised");
    const auto reply = f.call("show_window", std::string("{}"));
    QCOMPARE(q(reply_text(reply)), QStringLiteral("ok null"));
    const auto unminimize = f.app->index_of("window main unminimize");
    const auto show = f.app->index_of("window main show");
    const auto focus = f.app->index_of("window main set_focus");
    QVERIFY(unminimize >= 0);
    QVERIFY(show > unminimize);
    QVERIFY(focus > show);
    QVERIFY(f.app->fake_window("main")->visible());
}

void TestCommandDispatcher::show_window_without_main_window() {
    BridgeFixture f(false);
    QCOMPARE(q(reply_text(f.call("show_window", std::nullopt))), QStringLiteral("ok null"));
}

void TestCommandDispatcher::visible_text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");
    QTest::addRow("empty") << QString() << false;
    QTest::addRow("ascii blanks") << QStringLiteral(" \t\n\r\v\f") << false;
    QTest::addRow("next line and en quad") << QString::fromUtf8("\u0085\u2000") << false;
    QTest::addRow("letter inside blanks") << QStringLiteral("  a  ") << true;
    QTest::addRow("word joiner") << QString::fromUtf8("\u2060") << true;
}

void TestCommandDispatcher::visible_text() {
    QFETCH(QString, text);
    QFETCH(bool, visible);
    QCOMPARE(bridge::has_visible_text(text.toStdString()), visible);
}

QTEST_GUILESS_MAIN(TestCommandDispatcher)
#include "TestCommandDispatcher.moc"
