// The event facility's commands through the command handler, and the bus's delivery into the
// listening windows (as the call of each page's delivery hook).

#include "BridgeFixture.h"

#include <QTest>
#include <nlohmann/json.hpp>

using namespace ruvia;
using ruvia::testing::BridgeFixture;

namespace {

// Drives the event commands as JSON text through a BridgeFixture and compares the replies, and the
// hook calls recorded by the fake windows, with exact expected text. A case registers listeners
// first, either through f.call or directly on f.events, then emits and reads hook_calls(). Those
// records add up within a case, so the sizes checked are running totals. Nothing is shared between
// cases, as each builds its own fixture or bus and ids start again at 1.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Folds both outcomes into one string, so a single comparison covers success and content, and a
// refused command shows its error text in the failure message.
std::string reply_text(const platform::CommandReply& reply) {
    return reply.ok() ? "ok " + reply.value() : "error " + reply.error().text;
}

/// The delivery of message (JSON text) as the window's hook call records it.
std::string deliver(const std::string& message) {
    // The result is compared as text, so key order and spacing inside message matter: event, ids,
    // payload, with no blanks between them.
    return "__RUVIA_DELIVER_EVENT__ " + message;
}

} // namespace

class TestEventBus final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void listen_emit_unlisten();
    void emit_to_one_window();
    void argument_errors_data();
    void argument_errors();
    void payload_is_rewritten_as_ascii_json();
    void listeners_of_a_gone_window_are_dropped();
    void unlisten_touches_only_own_window();
    void secondary_window_is_refused();
};

void TestEventBus::listen_emit_unlisten() {
    BridgeFixture f;
    const auto first = f.call("plugin:event|listen", std::string(R"({"event":"feed:new"})"));
    const auto second = f.call("plugin:event|listen", std::string(R"({"event":"feed:new"})"));
    const auto other = f.call("plugin:event|listen", std::string(R"({"event":"chat"})"));
    QCOMPARE(q(reply_text(first)), QStringLiteral("ok 1"));
    QCOMPARE(q(reply_text(second)), QStringLiteral("ok 2"));
    // Ids run on across event names: the first listener for chat gets 3, not 1.
    QCOMPARE(q(reply_text(other)), QStringLiteral("ok 3"));

    QCOMPARE(q(reply_text(f.call("plugin:event|emit",
                                 std::string(R"({"event":"feed:new","payload":{"n":4}})")))),
             QStringLiteral("ok null"));
    auto scripts = f.app->fake_window("main")->hook_calls();
    // Two listeners in one window share a single hook call that carries both ids, instead of one
    // call each.
    QCOMPARE(scripts.size(), std::size_t(1));
    QCOMPARE(q(scripts.back()),
             q(deliver(R"({"event":"feed:new","ids":[1,2],"payload":{"n":4}})")));

    QCOMPARE(q(reply_text(
                 f.call("plugin:event|unlisten", std::string(R"({"event":"feed:new","id":1})")))),
             QStringLiteral("ok null"));
    // No payload key is sent here, and the delivery must still have one, set to null. With id 1
    // removed, ids shrinks from [1,2] to [2].
    QVERIFY(f.call("plugin:event|emit", std::string(R"({"event":"feed:new"})")).ok());
    scripts = f.app->fake_window("main")->hook_calls();
    QCOMPARE(scripts.size(), std::size_t(2));
    QCOMPARE(q(scripts.back()), q(deliver(R"({"event":"feed:new","ids":[2],"payload":null})")));

    // An event nobody listens to calls nothing.
    QVERIFY(f.call("plugin:event|emit", std::string(R"({"event":"none"})")).ok());
    QCOMPARE(f.app->fake_window("main")->hook_calls().size(), std::size_t(2));
}

void TestEventBus::emit_to_one_window() {
    BridgeFixture f;
    auto secondary = f.add_window("ruvia-1");
    QVERIFY(f.call("plugin:event|listen", std::string(R"({"event":"x"})")).ok());
    // Registered on the bus itself, because the listen command is refused for this window, as
    // secondary_window_is_refused shows.
    f.events->listen("ruvia-1", "x");

    QVERIFY(f.call("plugin:event|emit_to",
                   std::string(R"({"target":"ruvia-1","event":"x","payload":"p"})"))
                .ok());
    // The main window listens to x too, so its count of 0 proves that the target narrows the
    // delivery.
    QCOMPARE(f.app->fake_window("main")->hook_calls().size(), std::size_t(0));
    QCOMPARE(secondary->hook_calls().size(), std::size_t(1));

    // The target may also be an object with a label. Now main goes from 0 to 1 while the secondary
    // window stays at 1.
    QVERIFY(f.call("plugin:event|emit_to",
                   std::string(R"({"target":{"kind":"Window","label":"main"},"event":"x"})"))
                .ok());
    QCOMPARE(f.app->fake_window("main")->hook_calls().size(), std::size_t(1));
    QCOMPARE(secondary->hook_calls().size(), std::size_t(1));

    // A plain emit reaches both windows, taking each count from 1 to 2.
    QVERIFY(f.call("plugin:event|emit", std::string(R"({"event":"x"})")).ok());
    QCOMPARE(f.app->fake_window("main")->hook_calls().size(), std::size_t(2));
    QCOMPARE(secondary->hook_calls().size(), std::size_t(2));
}

// Each row holds a command, its raw JSON arguments and the whole error text. A missing key and a
// key of the wrong type are worded differently, and both name the command.
void TestEventBus::argument_errors_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("expected");
    const auto s = [](const char* t) { return QString::fromUtf8(t); };
    QTest::addRow("listen without event")
        << s("plugin:event|listen") << s("{}")
        << s("command plugin:event|listen missing required key event");
    QTest::addRow("listen with a number")
        << s("plugin:event|listen") << s(R"({"event":1})")
        << s("invalid args `event` for command `plugin:event|listen`: invalid type: integer "
             "`1`, expected a string");
    // The blank in "a b" is outside the accepted characters, so a value of the right type is still
    // refused.
    QTest::addRow("listen with a bad name")
        << s("plugin:event|listen") << s(R"({"event":"a b"})")
        << s("invalid args `event` for command `plugin:event|listen`: invalid value: string "
             "\"a b\", expected letters, digits, '-', '/', ':' or '_'");
    QTest::addRow("unlisten without id")
        << s("plugin:event|unlisten") << s(R"({"event":"x"})")
        << s("command plugin:event|unlisten missing required key id");
    QTest::addRow("unlisten with a fractional id")
        << s("plugin:event|unlisten") << s(R"({"event":"x","id":1.5})")
        << s("invalid args `id` for command `plugin:event|unlisten`: invalid type: floating "
             "point `1.5`, expected u64");
    QTest::addRow("emit_to without target")
        << s("plugin:event|emit_to") << s(R"({"event":"x"})")
        << s("command plugin:event|emit_to missing required key target");
    QTest::addRow("emit_to with a number target")
        << s("plugin:event|emit_to") << s(R"({"target":3,"event":"x"})")
        << s("invalid args `target` for command `plugin:event|emit_to`: invalid type: integer "
             "`3`, expected a window label");
}

void TestEventBus::argument_errors() {
    QFETCH(QString, command);
    QFETCH(QString, args);
    QFETCH(QString, expected);
    BridgeFixture f;
    const auto reply = f.call(command.toStdString(), args.toStdString());
    QVERIFY(!reply.ok());
    QCOMPARE(q(reply.error().text), expected);
    // A refused listen must leave no listener behind, so arguments have to be checked before
    // anything is registered.
    QCOMPARE(f.events->listener_count("main"), std::size_t(0));
}

void TestEventBus::payload_is_rewritten_as_ascii_json() {
    BridgeFixture f;
    QVERIFY(f.call("plugin:event|listen", std::string(R"({"event":"x"})")).ok());
    QVERIFY(f.call("plugin:event|emit",
                   std::string("{\"event\":\"x\",\"payload\":\"</script>\u2028\u00e9\"}"))
                .ok());
    const auto script = f.app->fake_window("main")->hook_calls().at(0);
    QCOMPARE(q(script), q(deliver(R"({"event":"x","ids":[1],"payload":"</script>\u2028\u00e9"})")));
    // The cast is needed where char is signed: a byte such as 0xE9 would be negative there and
    // pass the comparison with 0x80.
    QVERIFY(std::all_of(script.begin(), script.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

void TestEventBus::listeners_of_a_gone_window_are_dropped() {
    BridgeFixture f;
    auto secondary = f.add_window("ruvia-2");
    f.events->listen("ruvia-2", "x");
    f.events->listen("ruvia-2", "y");
    QVERIFY(secondary->request_close());
    f.events->emit(*f.app, "x", "1");
    // The emit named only x, yet the listener for y must be gone as well: the count falls from 2
    // to 0.
    QCOMPARE(f.events->listener_count("ruvia-2"), std::size_t(0));

    f.events->listen("main", "x");
    // Forgetting works by label alone; the main window is neither closed nor sent an event first.
    f.events->forget_window("main");
    QCOMPARE(f.events->listener_count("main"), std::size_t(0));
}

void TestEventBus::unlisten_touches_only_own_window() {
    bridge::EventBus bus;
    const auto id = bus.listen("ruvia-1", "x");
    // An id is removed only together with the label it was registered under. With another label
    // the call changes nothing, so the count stays at 1.
    bus.unlisten("main", id);
    QCOMPARE(bus.listener_count("ruvia-1"), std::size_t(1));
    bus.unlisten("ruvia-1", id);
    QCOMPARE(bus.listener_count("ruvia-1"), std::size_t(0));
}

void TestEventBus::secondary_window_is_refused() {
    BridgeFixture f;
    f.add_window("ruvia-1");
    const auto reply =
        f.call("plugin:event|listen", std::string(R"({"event":"x"})"), false, "ruvia-1");
    QCOMPARE(q(reply_text(reply)),
             QStringLiteral("error Command plugin:event|listen not allowed by ACL"));
    // The refusal must come before the command reaches the bus, otherwise a listener would remain
    // registered.
    QCOMPARE(f.events->listener_count("ruvia-1"), std::size_t(0));
}

QTEST_GUILESS_MAIN(TestEventBus)
#include "TestEventBus.moc"
