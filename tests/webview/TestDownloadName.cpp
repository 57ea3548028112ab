// The names downloads are saved under: safe on every file system the shell runs on, and never
// the name of a file that is already there.
#include "platform/qt/DownloadBar.h"
#include "platform/qt/DownloadName.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ruvia::platform;

namespace {
QString S(const char* text) {
    return QString::fromUtf8(text);
}
} // namespace

class TestDownloadName final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void safe_name_data();
    void safe_name();
    void long_name_keeps_its_extension();
    void long_name_fits_255_bytes_data();
    void long_name_fits_255_bytes();
    void unique_path_data();
    void unique_path();
    void progress_text_data();
    void progress_text();
};

void TestDownloadName::safe_name_data() {
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("expected");
    QTest::addRow("plain") << S("relatório 2024.pdf") << S("relatório 2024.pdf");
    QTest::addRow("unix path") << S("../../etc/passwd") << S("passwd");
    QTest::addRow("windows path") << S("..\\..\\Windows\\win.ini") << S("win.ini");
    QTest::addRow("drive") << S("C:\\x\\a.txt") << S("a.txt");
    QTest::addRow("leading dots") << S("..bashrc") << S("bashrc");
    QTest::addRow("hidden") << S(".profile") << S("profile");
    QTest::addRow("trailing dots and blanks") << S("nota.txt. . ") << S("nota.txt");
    QTest::addRow("control characters") << QString::fromUtf8("a\tb\nc\x01.txt") << S("abc.txt");
    QTest::addRow("bidi override")
        << QString::fromUtf8("fatura\u202Efdp.exe") << S("faturafdp.exe");
    QTest::addRow("forbidden characters") << S("a<b>c:d\"e|f?g*h.txt") << S("a_b_c_d_e_f_g_h.txt");
    QTest::addRow("device") << S("CON") << S("_CON");
    QTest::addRow("device lower case") << S("nul.txt") << S("_nul.txt");
    QTest::addRow("device with number") << S("COM1.log") << S("_COM1.log");
    QTest::addRow("lpt") << S("lpt9") << S("_lpt9");
    QTest::addRow("not a device") << S("CONSOLE.txt") << S("CONSOLE.txt");
    QTest::addRow("com without number") << S("COMX") << S("COMX");
    // Windows counts the superscripts ¹ ² ³ as the digits of COM and LPT device names.
    QTest::addRow("com superscript one") << S("COM¹.txt") << S("_COM¹.txt");
    QTest::addRow("lpt superscript two") << S("LPT².log") << S("_LPT².log");
    QTest::addRow("com superscript three lower case") << S("com³") << S("_com³");
    QTest::addRow("lpt zero, two extensions") << S("Lpt0.tar.gz") << S("_Lpt0.tar.gz");
    QTest::addRow("blank before the extension") << S("aux .txt") << S("_aux .txt");
    QTest::addRow("superscript four is no digit for Windows") << S("COM⁴.txt") << S("COM⁴.txt");
    QTest::addRow("full-width digit is no digit for Windows") << S("COM１") << S("COM１");
    QTest::addRow("two digits") << S("COM10") << S("COM10");
    QTest::addRow("empty") << S("") << S("transferência");
    QTest::addRow("only dots") << S("...") << S("transferência");
    QTest::addRow("ends in separator") << S("pasta/") << S("transferência");
    QTest::addRow("only controls") << QString::fromUtf8("\x01\x02") << S("transferência");
    // Cut to length before trimming: the cut must not leave a dot or a space at the end.
    QTest::addRow("cut at a space")
        << QString(199, QLatin1Char('a')) + S(" b") << QString(199, QLatin1Char('a'));
    QTest::addRow("cut at a dot") << QString(199, QLatin1Char('a')) + S(".bbbbbbbbbbbbbbbbbbbbbbb")
                                  << QString(199, QLatin1Char('a'));
    QTest::addRow("long name ending in a dot") << QString(300, QLatin1Char('a')) + S(".exe.")
                                               << QString(196, QLatin1Char('a')) + S(".exe");
}

namespace {
QString times(const char* text, int n) {
    return S(text).repeated(n);
}
} // namespace

// A name is cut to fit 255 bytes of UTF-8 with the engine's ".crdownload" (11 bytes) added,
// between two characters as the user sees them, keeping the extension.
void TestDownloadName::long_name_fits_255_bytes_data() {
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("expected");
    QTest::addRow("CJK, three bytes each")
        << times("漢", 150) + S(".txt") << times("漢", 80) + S(".txt");
    QTest::addRow("two bytes each") << times("é", 300) + S(".pdf") << times("é", 120) + S(".pdf");
    QTest::addRow("letter and combining accent")
        << times("e\u0301", 150) + S(".txt") << times("e\u0301", 80) + S(".txt");
    QTest::addRow("four bytes, two units each")
        << times("\U0001F600", 150) + S(".txt") << times("\U0001F600", 60) + S(".txt");
    QTest::addRow("long extension goes with the rest")
        << times("漢", 150) + S(".") + times("x", 20) << times("漢", 81);
}

void TestDownloadName::long_name_fits_255_bytes() {
    QFETCH(QString, suggested);
    QFETCH(QString, expected);
    const QString name = safe_download_name(suggested);
    QCOMPARE(name, expected);
    QVERIFY(name.toUtf8().size() + 11 <= 255);
}

void TestDownloadName::safe_name() {
    QFETCH(QString, suggested);
    QFETCH(QString, expected);
    QCOMPARE(safe_download_name(suggested), expected);
}

void TestDownloadName::long_name_keeps_its_extension() {
    const QString name =
        safe_download_name(QString(400, QLatin1Char('a')) + QStringLiteral(".pdf"));
    QCOMPARE(name.size(), 200);
    QVERIFY(name.endsWith(QStringLiteral("a.pdf")));
    // A surrogate pair is never cut in half.
    QString emoji;
    for (int i = 0; i < 150; ++i) {
        emoji += QString::fromUtf8("\U0001F600");
    }
    const QString cut = safe_download_name(emoji + QStringLiteral(".txt"));
    QVERIFY(cut.size() <= 200);
    QVERIFY(!cut.at(cut.size() - 5).isHighSurrogate());
    QVERIFY(cut.endsWith(QStringLiteral(".txt")));
}

void TestDownloadName::unique_path_data() {
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::addRow("free") << QStringList{} << QStringList{} << S("a.txt") << S("a.txt");
    QTest::addRow("taken once") << QStringList{S("a.txt")} << QStringList{} << S("a.txt")
                                << S("a (1).txt");
    QTest::addRow("taken twice") << QStringList{S("a.txt"), S("a (1).txt")} << QStringList{}
                                 << S("a.txt") << S("a (2).txt");
    QTest::addRow("double extension")
        << QStringList{S("a.tar.gz")} << QStringList{} << S("a.tar.gz") << S("a.tar (1).gz");
    QTest::addRow("no extension") << QStringList{S("LEIA-ME")} << QStringList{} << S("LEIA-ME")
                                  << S("LEIA-ME (1)");
    QTest::addRow("folder of that name")
        << QStringList{S("dir/")} << QStringList{} << S("dir") << S("dir (1)");
    QTest::addRow("promised to a running download")
        << QStringList{} << QStringList{S("a.txt")} << S("a.txt") << S("a (1).txt");
    // The number's room is taken from the name, not from the 255 bytes.
    QTest::addRow("long name taken")
        << QStringList{times("漢", 80) + S(".txt")} << QStringList{} << times("漢", 80) + S(".txt")
        << times("漢", 78) + S(" (1).txt");
    QTest::addRow("dangling link")
        << QStringList{S("@a.txt")} << QStringList{} << S("a.txt") << S("a (1).txt");
}

void TestDownloadName::unique_path() {
    QFETCH(QStringList, existing);
    QFETCH(QStringList, taken);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString& entry : existing) {
        if (entry.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir(dir.path()).mkdir(entry.chopped(1)));
        } else if (entry.startsWith(QLatin1Char('@'))) {
            QVERIFY(
                QFile::link(dir.filePath(QStringLiteral("missing")), dir.filePath(entry.mid(1))));
        } else {
            QFile f(dir.filePath(entry));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }
    QSet<QString> promised;
    for (const QString& t : taken) {
        promised.insert(QDir(dir.path()).filePath(t));
    }
    QCOMPARE(unique_download_path(dir.path(), name, promised), QDir(dir.path()).filePath(expected));
}

void TestDownloadName::progress_text_data() {
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("expected");
    QTest::addRow("part") << qint64(42) << qint64(100) << S("A transferir «a.pdf»… 42 %");
    QTest::addRow("start") << qint64(0) << qint64(5000) << S("A transferir «a.pdf»… 0 %");
    QTest::addRow("done") << qint64(5000) << qint64(5000) << S("A transferir «a.pdf»… 100 %");
    QTest::addRow("unknown size") << qint64(300) << qint64(-1) << S("A transferir «a.pdf»…");
    QTest::addRow("more than announced")
        << qint64(300) << qint64(100) << S("A transferir «a.pdf»… 100 %");
}

void TestDownloadName::progress_text() {
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(QString, expected);
    QCOMPARE(DownloadBar::progress_text(QStringLiteral("a.pdf"), received, total), expected);
}

QTEST_GUILESS_MAIN(TestDownloadName)
#include "TestDownloadName.moc"
