// The unread indicator against the platform fake: every operation on the tray and the main
// window, in order, for the counts, badges, attention requests and missing or failing parts.

#include "BridgeFixture.h"
#include "bridge/UnreadIndicator.h"

#include <QTest>

using namespace ruvia;
using ruvia::testing::BridgeFixture;

// Sends set_unread reports through a BridgeFixture and compares what the platform fake logged with
// the exact list of operations expected. The order is tray tooltip, window title, overlay, focus
// query and, where it applies, the attention request. Two groups of cases go around the command:
// one builds an UnreadIndicator with its own badge bytes, the other calls the text functions
// directly. The fake's log grows over a case, so a case that needs only the later operations
// clears it first. This registration lets the lists of expected entries travel through a test data
// column.
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// Builds the array form in which a page's badge travels: {7, 1} becomes [7,1] and no bytes become
// []. std::to_string takes the byte as an integer, so 7 is written as a digit and not as a control
// character.
std::string bytes_json(const std::vector<std::uint8_t>& bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += (i ? "," : "") + std::to_string(bytes[i]);
    }
    return out + "]";
}

// The indicator's operations as the fake logged them.
std::vector<std::string> indicator_log(const platform::fake::FakeApp& app) {
    std::vector<std::string> out;
    for (const auto& entry : app.log()) {
        // Other kinds of log entry are left out, so they cannot upset the comparison, and the
        // order of the kept ones is unchanged.
        if (entry.starts_with("tray ") || entry.starts_with("window ")) {
            out.push_back(entry);
        }
    }
    return out;
}

// One entry per line in a single string, so a failed comparison prints both logs readably instead
// of only reporting that two vectors differ.
QString joined(const std::vector<std::string>& entries) {
    QStringList list;
    for (const auto& e : entries) {
        list << QString::fromStdString(e);
    }
    return list.join(QStringLiteral("\n"));
}

// The first three end in a blank because the value follows in the log: tooltip + "RUVIA" is a
// whole entry. On their own they select entries by how they start. The focus query and the
// attention request carry no value and are complete as they stand.
const std::string tooltip = "tray ruvia tooltip ";
const std::string title = "window main set_title ";
const std::string overlay = "window main set_overlay ";
const std::string focus = "window main is_focused";
const std::string flash = "window main request_attention";

} // namespace

class TestUnreadIndicator final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void operations_data();
    void operations();
    void zero_after_five();
    void repeated_call_flashes_again();
    void page_badges_in_turn();
    void steps_are_independent();
    void undecodable_own_badge_removes_overlay();
    void texts_data();
    void texts();
};

// The four flags and focus_error set up the fake, and expected is the full log in order, so an
// extra, missing or swapped operation fails the row. An empty focus_error means that the focus
// query succeeds.
void TestUnreadIndicator::operations_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("main_window");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QString>("focus_error");
    QTest::addColumn<std::vector<std::string>>("expected");

    const std::string one = "RUVIA \u00B7 1 por ler";
    const std::string twelve = "RUVIA \u00B7 12 por ler";
    const auto a = [](const std::string& s) { return QString::fromStdString(s); };

    // The focus query is expected even though the report asks for no attention. The overlay of
    // 32x32 is the fallback badge, used when the page sends none.
    QTest::addRow("count 1") << a(R"({"count":1})") << false << true << true << false << QString()
                             << std::vector<std::string>{tooltip + one, title + "(1) RUVIA",
                                                         overlay + "32x32", focus};
    // This row and the next differ only in the focused flag: the attention request is made just
    // when the window lacks focus.
    QTest::addRow("count 12, attention, focused")
        << a(R"({"count":12,"attention":true})") << true << true << true << false << QString()
        << std::vector<std::string>{tooltip + twelve, title + "(12) RUVIA", overlay + "32x32",
                                    focus};
    QTest::addRow("count 12, attention, in the background")
        << a(R"({"count":12,"attention":true})") << false << true << true << false << QString()
        << std::vector<std::string>{tooltip + twelve, title + "(12) RUVIA", overlay + "32x32",
                                    focus, flash};
    QTest::addRow("attention null never flashes")
        << a(R"({"count":12,"attention":null})") << false << true << true << false << QString()
        << std::vector<std::string>{tooltip + twelve, title + "(12) RUVIA", overlay + "32x32",
                                    focus};
    QTest::addRow("attention false never flashes")
        << a(R"({"count":12,"attention":false})") << false << true << true << false << QString()
        << std::vector<std::string>{tooltip + twelve, title + "(12) RUVIA", overlay + "32x32",
                                    focus};
    // A count of 0 drops the number from both texts and removes the overlay. Attention is asked
    // for and the window is in the background, yet no request follows.
    QTest::addRow("attention at 0 never flashes")
        << a(R"({"count":0,"attention":true})") << false << true << true << false << QString()
        << std::vector<std::string>{tooltip + "RUVIA", title + "RUVIA", overlay + "none", focus};
    // The window is set as focused here, so the request at the end can only come from the failed
    // query.
    QTest::addRow("focus query error counts as background")
        << a(R"({"count":2,"attention":true})") << true << true << true << false
        << QStringLiteral("no answer")
        << std::vector<std::string>{tooltip + "RUVIA \u00B7 2 por ler", title + "(2) RUVIA",
                                    overlay + "32x32", focus, flash};
    // The size tells which picture was used: 16x16 is the page's badge, 32x32 would be the
    // fallback.
    QTest::addRow("page badge that decodes")
        << a(R"({"count":3,"badge":)" + bytes_json(testing::image_bytes(16, 16)) + "}") << false
        << true << true << false << QString()
        << std::vector<std::string>{tooltip + "RUVIA \u00B7 3 por ler", title + "(3) RUVIA",
                                    overlay + "16x16", focus};
    QTest::addRow("empty badge falls back")
        << a(R"({"count":3,"badge":[]})") << false << true << true << false << QString()
        << std::vector<std::string>{tooltip + "RUVIA \u00B7 3 por ler", title + "(3) RUVIA",
                                    overlay + "32x32", focus};
    QTest::addRow("random badge falls back")
        << a(R"({"count":3,"badge":[7,1,200,13,255,0,42]})") << false << true << true << false
        << QString()
        << std::vector<std::string>{tooltip + "RUVIA \u00B7 3 por ler", title + "(3) RUVIA",
                                    overlay + "32x32", focus};
    // A page badge is decoded within badge_image_bounds: a few kilobytes may declare a huge
    // picture.
    QTest::addRow("badge declaring 5792 x 5792 falls back")
        << a(R"({"count":3,"badge":)" + bytes_json(testing::image_bytes(5792, 5792)) + "}") << false
        << true << true << false << QString()
        << std::vector<std::string>{tooltip + "RUVIA \u00B7 3 por ler", title + "(3) RUVIA",
                                    overlay + "32x32", focus};
    // 257 x 1 has far fewer pixels than the accepted 256 x 256, so the limit applies to the side
    // and not to the area.
    QTest::addRow("badge one pixel too wide falls back")
        << a(R"({"count":3,"badge":)" + bytes_json(testing::image_bytes(257, 1)) + "}") << false
        << true << true << false << QString()
        << std::vector<std::string>{tooltip + "RUVIA \u00B7 3 por ler", title + "(3) RUVIA",
                                    overlay + "32x32", focus};
    // The largest square that passes, which together with the row above pins the limit at exactly
    // 256.
    QTest::addRow("badge of 256 x 256 decodes")
        << a(R"({"count":3,"badge":)" + bytes_json(testing::image_bytes(256, 256)) + "}") << false
        << true << true << false << QString()
        << std::vector<std::string>{tooltip + "RUVIA \u00B7 3 por ler", title + "(3) RUVIA",
                                    overlay + "256x256", focus};
    // The badge sent would decode, as the 16 x 16 row shows, but 0 leaves nothing to mark, so the
    // overlay is still removed.
    QTest::addRow("badge not looked at for 0")
        << a(R"({"count":0,"badge":)" + bytes_json(testing::image_bytes(16, 16)) + "}") << false
        << true << true << false << QString()
        << std::vector<std::string>{tooltip + "RUVIA", title + "RUVIA", overlay + "none", focus};
    // 4294967295 is the largest unsigned 32-bit value; a signed conversion on the way to the texts
    // would show up here as -1.
    QTest::addRow("largest count written out")
        << a(R"({"count":4294967295})") << false << true << true << false << QString()
        << std::vector<std::string>{tooltip + "RUVIA \u00B7 4294967295 por ler",
                                    title + "(4294967295) RUVIA", overlay + "32x32", focus};
    QTest::addRow("hidden window still updated")
        << a(R"({"count":5,"attention":true})") << false << true << true << true << QString()
        << std::vector<std::string>{tooltip + "RUVIA \u00B7 5 por ler", title + "(5) RUVIA",
                                    overlay + "32x32", focus, flash};
    // Without a tray icon its step just drops out, and the window steps run as usual.
    QTest::addRow("missing tray icon")
        << a(R"({"count":5})") << false << true << false << false << QString()
        << std::vector<std::string>{title + "(5) RUVIA", overlay + "32x32", focus};
    // Without a main window only the tooltip remains. Attention was asked for, but there is no
    // window to query or flash.
    QTest::addRow("missing main window")
        << a(R"({"count":5,"attention":true})") << false << false << true << false << QString()
        << std::vector<std::string>{tooltip + "RUVIA \u00B7 5 por ler"};
}

void TestUnreadIndicator::operations() {
    QFETCH(QString, args);
    QFETCH(bool, focused);
    QFETCH(bool, main_window);
    QFETCH(bool, tray);
    QFETCH(bool, hidden);
    QFETCH(QString, focus_error);
    QFETCH(std::vector<std::string>, expected);

    BridgeFixture f(main_window, tray);
    // The pointer is null in the row without a main window, so the focus and hiding setup is
    // skipped there.
    if (auto w = f.app->fake_window("main")) {
        w->set_focused(focused);
        if (hidden) {
            (void)w->hide();
            // Hiding comes before the command under test, so whatever it logged must not stand
            // ahead of the indicator's operations.
            f.app->clear_log();
        }
    }
    if (!focus_error.isEmpty()) {
        // Failures are set by the text of the log entry, so the same constant names the query to
        // fail and the entry expected.
        f.app->fail(focus, focus_error.toStdString());
    }
    const auto reply = f.call("set_unread", args.toStdString());
    QVERIFY(reply.ok());
    QCOMPARE(QString::fromStdString(reply.value()), QStringLiteral("null"));
    // The reply is ok with null in every row, even with parts missing or a failing query, so the
    // log is what tells the rows apart.
    QCOMPARE(joined(indicator_log(*f.app)), joined(expected));
    // Updating a hidden window must not bring it back into view.
    if (hidden) {
        QVERIFY(!f.app->fake_window("main")->visible());
    }
}

void TestUnreadIndicator::zero_after_five() {
    BridgeFixture f;
    QVERIFY(f.call("set_unread", std::string(R"({"count":5})")).ok());
    QVERIFY(f.app->fake_window("main")->overlay().has_value());
    // Drops the entries of the first call, so the comparison below sees only what the change to 0
    // caused.
    f.app->clear_log();
    QVERIFY(f.call("set_unread", std::string(R"({"count":0,"attention":true})")).ok());
    QCOMPARE(joined(indicator_log(*f.app)),
             joined({tooltip + "RUVIA", title + "RUVIA", overlay + "none", focus}));
    // Beyond the logged calls, the state left behind is checked: nothing of the 5 may remain in
    // the tooltip, title or overlay.
    QCOMPARE(QString::fromStdString(f.app->fake_tray("ruvia")->tooltip()), QStringLiteral("RUVIA"));
    QCOMPARE(QString::fromStdString(f.app->fake_window("main")->title()), QStringLiteral("RUVIA"));
    QVERIFY(!f.app->fake_window("main")->overlay().has_value());
}

void TestUnreadIndicator::repeated_call_flashes_again() {
    BridgeFixture f;
    f.app->fake_window("main")->set_focused(false);
    const std::string args = R"({"count":12,"attention":true})";
    QVERIFY(f.call("set_unread", args).ok());
    QVERIFY(f.call("set_unread", args).ok());
    // The same report twice gives two requests and two tooltip updates: a report equal to the last
    // one is not skipped.
    QCOMPARE(f.app->log_matching(flash).size(), std::size_t(2));
    QCOMPARE(f.app->log_matching(tooltip).size(), std::size_t(2));
}

// A page badge is decoded again whenever its bytes change; the same bytes again show the same
// image, and bytes that stop decoding fall back to the program's badge.
void TestUnreadIndicator::page_badges_in_turn() {
    BridgeFixture f;
    const auto with_badge = [](const std::vector<std::uint8_t>& bytes) {
        return R"({"count":3,"badge":)" + bytes_json(bytes) + "}";
    };
    // Two valid badges of different sizes, so each overlay entry tells which of them was shown.
    const auto small = testing::image_bytes(16, 16);
    const auto large = testing::image_bytes(20, 20);
    // The small badge returns after the large one, and again after two fallbacks, so neither a
    // stale picture nor an earlier failure may stick.
    for (const std::string& args :
         {with_badge(small), with_badge(large), with_badge(large), with_badge(small),
          with_badge({1, 2, 3}), std::string(R"({"count":3})"), with_badge(small)}) {
        QVERIFY(f.call("set_unread", args).ok());
    }
    // Seven reports give seven overlay entries, the repeated large badge included. Both the
    // undecodable {1, 2, 3} and the missing badge lead to 32x32.
    QCOMPARE(joined(f.app->log_matching(overlay)),
             joined({overlay + "16x16", overlay + "20x20", overlay + "20x20", overlay + "16x16",
                     overlay + "32x32", overlay + "32x32", overlay + "16x16"}));
}

void TestUnreadIndicator::steps_are_independent() {
    BridgeFixture f;
    f.app->fake_window("main")->set_focused(false);
    // Three steps fail in a row, and the fake logs an operation even when it fails. The full list,
    // down to the attention request, therefore shows that no failure stops the next step or turns
    // the reply into an error.
    f.app->fail("tray ruvia tooltip", "no tray host");
    f.app->fail("window main set_title", "gone");
    f.app->fail("window main set_overlay", "no taskbar");
    const auto reply = f.call("set_unread", std::string(R"({"count":4,"attention":true})"));
    QVERIFY(reply.ok());
    QCOMPARE(joined(indicator_log(*f.app)),
             joined({tooltip + "RUVIA \u00B7 4 por ler", title + "(4) RUVIA", overlay + "32x32",
                     focus, flash}));
}

void TestUnreadIndicator::undecodable_own_badge_removes_overlay() {
    BridgeFixture f;
    // Built directly rather than through the fixture, whose own badge decodes, as the 32x32 rows
    // show. Here neither the page's {9, 9} nor the own {1, 2, 3} does, and with nothing left to
    // show the overlay is removed while both texts still carry the 2.
    const bridge::UnreadIndicator indicator({1, 2, 3}, testing::test_decoder());
    indicator.apply(*f.app, bridge::UnreadReport{2, std::vector<std::uint8_t>{9, 9}, false});
    QCOMPARE(joined(indicator_log(*f.app)), joined({tooltip + "RUVIA \u00B7 2 por ler",
                                                    title + "(2) RUVIA", overlay + "none", focus}));
}

void TestUnreadIndicator::texts_data() {
    QTest::addColumn<quint32>("count");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QString>("title");
    // The u suffix matters: QTest checks the streamed type against the column, and a plain 0 would
    // be an int in a quint32 column.
    QTest::addRow("0") << 0u << QStringLiteral("RUVIA") << QStringLiteral("RUVIA");
    QTest::addRow("1") << 1u << QString::fromUtf8("RUVIA \u00B7 1 por ler")
                       << QStringLiteral("(1) RUVIA");
    // Four digits are where a thousands separator would first appear; the texts must hold 1000
    // without one.
    QTest::addRow("1000, no grouping") << 1000u << QString::fromUtf8("RUVIA \u00B7 1000 por ler")
                                       << QStringLiteral("(1000) RUVIA");
}

void TestUnreadIndicator::texts() {
    QFETCH(quint32, count);
    QFETCH(QString, tooltip);
    QFETCH(QString, title);
    // Both functions depend on the count alone, so no fixture, tray or window is needed.
    QCOMPARE(QString::fromStdString(bridge::UnreadIndicator::tooltip_text(count)), tooltip);
    QCOMPARE(QString::fromStdString(bridge::UnreadIndicator::title_text(count)), title);
}

QTEST_GUILESS_MAIN(TestUnreadIndicator)
#include "TestUnreadIndicator.moc"
