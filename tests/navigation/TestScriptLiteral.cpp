// script_literal: the escape table, and a property test in which Node's script parser reads
// random and hostile texts back from the literals, through the very hook script the page gets.
#include "core/ScriptLiteral.h"
#include "core/Utf8.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <nlohmann/json.hpp>
#include <random>

using ruvia::script_literal;

namespace {

/// The UTF-16 code units the page should hold: surrogate code points stand for themselves.
std::vector<unsigned> utf16(std::u32string_view text) {
    std::vector<unsigned> out;
    for (char32_t c : text) {
        if (c >= 0x10000) {
            out.push_back(0xD800 + ((c - 0x10000) >> 10));
            out.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

/// Texts a page might pass, and texts chosen to break a literal.
std::vector<std::u32string> hostile_texts() {
    return {
        U"",
        U"https://app.ruvia.example/mensagens/42?x=1#y",
        U"\"",
        U"\\",
        U"\\\"",
        U"'",
        U"`${x}`",
        U"\")+alert(1)+(\"",
        U"a\nb\rc\td",
        U"\u2028\u2029",
        std::u32string(1, U'\0'),
        std::u32string(U"\0", 1) + U"1",
        std::u32string(U"\0", 1) + U"08",
        std::u32string(U"\0", 1) + U"x",
        std::u32string(U"\0\0", 2) + U"7",
        U"\\0",
        U"\\u{41}",
        U"\\x41",
        U"\u0301",
        U"e\u0301",
        U"\u1100\u1161\u11A8",
        U"\U0001F600",
        U"\U0001F468\u200D\U0001F469",
        U"\U0001F3FB",
        U"\uFE0F",
        U"\u00A0\u3000\u2009",
        U"\u200B\u200C\u200D\uFEFF",
        U"\u00AD",
        U"\u0085\u007F\u001B",
        U"\u0378",
        U"\uFFFE\uFFFF",
        U"\U0010FFFF",
        U"\uE000\U000F0000",
        {0xD800},
        {0xDFFF},
        {0xDBFF, 0xDC00, U'x'},
        {U'a', 0xDC00, 0xD800, U'b'},
        U"</script><!--",
        U"Ol\u00E1, ma\u00E7\u00E3! \u20AC \u65E5\u672C",
    };
}

std::u32string random_text(std::mt19937& rng) {
    static const std::u32string pool =
        U"\"\\'\n\r\t\u2028\u2029\u0301\u0300\u200D\u00A0 0123456789u{}x/";
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<std::size_t> from_pool(0, pool.size() - 1);
    std::uniform_int_distribution<std::uint32_t> bmp(0, 0xFFFF);
    std::uniform_int_distribution<std::uint32_t> any(0, 0x10FFFF);
    std::uniform_int_distribution<std::uint32_t> ascii(0, 0x7F);
    std::u32string text;
    for (int n = length(rng); n > 0; --n) {
        switch (kind(rng)) {
        case 0:
        case 1:
        case 2:
            text.push_back(pool[from_pool(rng)]);
            break;
        case 3:
            text.push_back(U'\0');
            break;
        case 4:
        case 5:
            text.push_back(ascii(rng));
            break;
        case 6:
        case 7:
            text.push_back(bmp(rng));
            break; // surrogates included
        default:
            text.push_back(any(rng));
            break; // unassigned, private use
        }
    }
    return text;
}

} // namespace

class TestScriptLiteral final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void table_data();
    void table();
    void ill_formed_utf8();
    void page_reads_back_what_was_stored();
};

void TestScriptLiteral::table_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("literal");

    QTest::addRow("plain") << QByteArray("/a?b=c#d") << QByteArray(R"("/a?b=c#d")");
    QTest::addRow("empty") << QByteArray() << QByteArray(R"("")");
    QTest::addRow("quote and backslash") << QByteArray(R"(a"b\c)") << QByteArray(R"("a\"b\\c")");
    QTest::addRow("apostrophe kept") << QByteArray("it's") << QByteArray(R"("it's")");
    QTest::addRow("tab CR LF") << QByteArray("\t\r\n") << QByteArray(R"("\t\r\n")");
    QTest::addRow("NUL") << QByteArray("a\0b", 3) << QByteArray(R"("a\0b")");
    QTest::addRow("NUL at end") << QByteArray("a\0", 2) << QByteArray(R"("a\0")");
    QTest::addRow("NUL before digit") << QByteArray("\0"
                                                    "1",
                                                    2)
                                      << QByteArray(R"("\u{0}1")");
    QTest::addRow("NUL before 8") << QByteArray("\0"
                                                "8",
                                                2)
                                  << QByteArray(R"("\u{0}8")");
    QTest::addRow("NUL NUL digit") << QByteArray("\0\0"
                                                 "9",
                                                 3)
                                   << QByteArray(R"("\0\u{0}9")");
    QTest::addRow("other controls")
        << QByteArray("\x01\x1b\x7f") << QByteArray(R"("\u{1}\u{1b}\u{7f}")");
    QTest::addRow("C1 control") << QByteArray("\xc2\x85") << QByteArray(R"("\u{85}")");
    QTest::addRow("space kept") << QByteArray("a b") << QByteArray(R"("a b")");
    QTest::addRow("no-break and ideographic space")
        << QByteArray("\xc2\xa0\xe3\x80\x80") << QByteArray(R"("\u{a0}\u{3000}")");
    QTest::addRow("line and paragraph separators")
        << QByteArray("\xe2\x80\xa8\xe2\x80\xa9") << QByteArray(R"("\u{2028}\u{2029}")");
    QTest::addRow("format characters") << QByteArray("\xe2\x80\x8b\xe2\x80\x8d\xef\xbb\xbf\xc2\xad")
                                       << QByteArray(R"("\u{200b}\u{200d}\u{feff}\u{ad}")");
    QTest::addRow("combining accent") << QByteArray("e\xcc\x81") << QByteArray(R"("e\u{301}")");
    QTest::addRow("precomposed letter kept")
        << QByteArray("\xc3\xa9") << QByteArray("\"\xc3\xa9\"");
    QTest::addRow("symbols and CJK kept")
        << QByteArray("\xe2\x82\xac\xe6\x97\xa5") << QByteArray("\"\xe2\x82\xac\xe6\x97\xa5\"");
    QTest::addRow("astral emoji kept")
        << QByteArray("\xf0\x9f\x98\x80") << QByteArray("\"\xf0\x9f\x98\x80\"");
    QTest::addRow("private use") << QByteArray("\xee\x80\x80") << QByteArray(R"("\u{e000}")");
    QTest::addRow("unassigned") << QByteArray("\xcd\xb8") << QByteArray(R"("\u{378}")");
    QTest::addRow("noncharacter at the top")
        << QByteArray("\xf4\x8f\xbf\xbf") << QByteArray(R"("\u{10ffff}")");
    QTest::addRow("surrogate in WTF-8")
        << QByteArray("\xed\xa0\x80") << QByteArray(R"("\u{d800}")");
}

void TestScriptLiteral::table() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, literal);
    QCOMPARE(QByteArray::fromStdString(script_literal(text.toStdString())), literal);
}

void TestScriptLiteral::ill_formed_utf8() {
    // Bytes that no string can have produced become U+FFFD; what follows is kept.
    QCOMPARE(script_literal("a\xff"
                            "b"),
             std::string("\"a\xef\xbf\xbd"
                         "b\""));
    QCOMPARE(script_literal("\xe2\x82"), std::string("\"\xef\xbf\xbd\""));
    QCOMPARE(script_literal("\xc0\xaf"), std::string("\"\xef\xbf\xbd\xef\xbf\xbd\""));
}

void TestScriptLiteral::page_reads_back_what_was_stored() {
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        QSKIP("node is not on PATH");

    std::vector<std::u32string> texts = hostile_texts();
    const unsigned seed = 20261220;
    std::mt19937 rng(seed);
    for (int i = 0; i < 3000; ++i)
        texts.push_back(random_text(rng));

    // Each text goes through the page's hook script, evaluated in strict mode as a page would.
    nlohmann::json scripts = nlohmann::json::array();
    for (const auto& text : texts)
        scripts.push_back("window.__ruviaNavigate && window.__ruviaNavigate(" +
                          script_literal(ruvia::utf8::encode(text)) + ")");
    const std::string program =
        "'use strict';\n"
        "globalThis.window = globalThis;\n"
        "const got = [];\n"
        "window.__ruviaNavigate = (s) => { got.push(Array.from({length: s.length}, (_, i) => "
        "s.charCodeAt(i))); };\n"
        "const scripts = " +
        scripts.dump(-1, ' ', true) +
        ";\n"
        "for (const s of scripts) {\n"
        "  const before = got.length;\n"
        "  try { (0, eval)('\"use strict\";' + s); } catch (e) { got.push(String(e)); }\n"
        "  if (got.length !== before + 1) got.push('hook not called');\n"
        "}\n"
        "process.stdout.write(JSON.stringify(got));\n";
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("literals.js")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(program.data(), static_cast<qint64>(program.size()));
    file.close();

    QProcess process;
    process.start(node, {file.fileName()});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const auto got = nlohmann::json::parse(process.readAllStandardOutput().toStdString());
    QCOMPARE(got.size(), texts.size());
    int wrong = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto expected = utf16(texts[i]);
        if (got[i].is_array() && got[i].get<std::vector<unsigned>>() == expected)
            continue;
        if (++wrong <= 10)
            qWarning("case %zu (seed %u): literal %s read back as %s", i, seed,
                     script_literal(ruvia::utf8::encode(texts[i])).c_str(), got[i].dump().c_str());
    }
    QCOMPARE(wrong, 0);
}

QTEST_GUILESS_MAIN(TestScriptLiteral)
#include "TestScriptLiteral.moc"
