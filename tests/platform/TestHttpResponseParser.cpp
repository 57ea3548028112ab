// The update client's reading of an answer, over bytes: framing, fields, chunks and bounds.
// Every case is read whole and again one byte at a time; both readings must agree.

#include "platform/HttpResponseParser.h"

#include <QTest>

using ruvia::platform::HttpResponseParser;

namespace {

// "status framing|fields|body|end", or "error: text".
QString reading(const QByteArray& bytes, qsizetype step) {
    HttpResponseParser p(256, 4);
    QString head;
    QByteArray body;
    for (qsizetype at = 0; at < bytes.size() || at == 0; at += step) {
        const QByteArray piece = bytes.mid(at, step);
        std::string_view data(piece.constData(), static_cast<std::size_t>(piece.size()));
        for (;;) {
            switch (p.feed(data)) {
            case HttpResponseParser::Event::NeedMore:
                break;
            case HttpResponseParser::Event::Error:
                return QStringLiteral("error: ") + QString::fromStdString(p.error());
            case HttpResponseParser::Event::Head: {
                head = QString::number(p.status()) + QLatin1Char(' ');
                head += p.chunked()  ? QStringLiteral("chunked")
                        : p.length() ? QStringLiteral("length %1").arg(*p.length())
                                     : QStringLiteral("to close");
                head += QLatin1Char('|');
                QStringList fields;
                for (const auto& [name, value] : p.fields())
                    fields << QString::fromStdString(name + "=" + value);
                head += fields.join(QLatin1Char(';'));
                continue;
            }
            case HttpResponseParser::Event::Body:
                body.append(p.body().data(), static_cast<qsizetype>(p.body().size()));
                continue;
            case HttpResponseParser::Event::Done:
                return head + QLatin1Char('|') + QString::fromLatin1(body) +
                       QStringLiteral("|done");
            }
            break;
        }
    }
    return head + QLatin1Char('|') + QString::fromLatin1(body) +
           (p.end_of_input() ? QStringLiteral("|ends at close") : QStringLiteral("|cut short"));
}

const QByteArray ok = "HTTP/1.1 200 OK\r\n";
const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";

} // namespace

class TestHttpResponseParser final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void answers_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        // Framing by length, by the connection's end, and none.
        QTest::addRow("length") << ok + "Content-Length: 2\r\n\r\nMZ and more"
                                << "200 length 2|Content-Length=2|MZ|done";
        QTest::addRow("bare LF line ends") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 2\n\nMZ")
                                           << "200 length 2|Content-Length=2|MZ|done";
        QTest::addRow("until the connection ends")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\nabc") << "200 to close||abc|ends at close";
        const QByteArray cut = "Content-Length: 5\r\n\r\nab";
        QTest::addRow("length cut short")
            << ok + cut << "200 length 5|Content-Length=5|ab|cut short";
        const QByteArray no_end = "X: y\r\n";
        QTest::addRow("head cut short") << ok + no_end << "||cut short";
        QTest::addRow("204 with bytes after it")
            << QByteArray("HTTP/1.1 204 No\r\n\r\nzz") << "204 to close|||done";
        QTest::addRow("length 0") << ok + "Content-Length: 0\r\n\r\nzz"
                                  << "200 length 0|Content-Length=0||done";
        QTest::addRow("interim answers")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early\r\nLink: x\r\n\r\n") +
                   ok + "Content-Length: 1\r\n\r\nM"
            << "200 length 1|Content-Length=1|M|done";
        // Status lines.
        QTest::addRow("status without reason")
            << QByteArray("HTTP/1.1 200\r\n\r\n") << "200 to close|||ends at close";
        for (const char* line : {"HTTP/2 200 OK", "HTTP/1.1 099 Low", "HTTP/1.1 20 OK",
                                 "HTTP/1.1 2000 OK", "HTTP/1.1 +20 OK", "ICY 200 OK", ""})
            QTest::addRow("status line \"%s\"", line)
                << QByteArray(line) + "\r\n\r\n"
                << "error: the answer is not an HTTP/1.1 answer";
        // Fields.
        QTest::addRow("folded field") << ok + "X: a\r\n  b \r\n\tc\r\nContent-Length: 0\r\n\r\n"
                                      << "200 length 0|X=a b c;Content-Length=0||done";
        const QString malformed = QStringLiteral("error: the answer's head has a malformed field");
        QTest::addRow("fold before any field") << ok + " X: a\r\n\r\n" << malformed;
        QTest::addRow("space before the colon") << ok + "Content-Length : 2\r\n\r\nMZ" << malformed;
        QTest::addRow("no colon") << ok + "Content-Length 2\r\n\r\nMZ" << malformed;
        QTest::addRow("bare CR") << ok + "X: a\rb\r\n\r\n" << malformed;
        QTest::addRow("CR in a fold") << ok + "X: a\r\n b\rc\r\n\r\n" << malformed;
        QTest::addRow("NUL") << ok + QByteArray("X: a\0b\r\n\r\n", 11) << malformed;
        QTest::addRow("high bytes kept") << ok + "X: \xc3\xa9\r\nContent-Length: 0\r\n\r\n"
                                         << "200 length 0|X=\xc3\xa9;Content-Length=0||done";
        // Content-Length.
        QTest::addRow("same length twice")
            << ok + "Content-Length: 2\r\ncontent-length: 2\r\n\r\nMZ"
            << "200 length 2|Content-Length=2;content-length=2|MZ|done";
        QTest::addRow("two lengths") << ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nMZ!"
                                     << "error: the answer's Content-Length fields disagree";
        for (const char* value : {"2, 2", "+2", "-2", "", "0x2", "2 2", "18446744073709551616000"})
            QTest::addRow("Content-Length \"%s\"", value)
                << ok + "Content-Length: " + value + "\r\n\r\nMZ"
                << "error: the answer's Content-Length is not a number";
        // Transfer-Encoding: chunked last frames the body; another coding last leaves it to the
        // connection's end; either way Content-Length is passed over.
        QTest::addRow("chunked over a length")
            << ok + "Transfer-Encoding: chunked\r\nContent-Length: zz\r\n\r\n2\r\nMZ\r\n0\r\n\r\n"
            << "200 chunked|Transfer-Encoding=chunked;Content-Length=zz|MZ|done";
        QTest::addRow("gzip, chunked")
            << ok + "Transfer-Encoding: gzip, Chunked\r\n\r\n1\r\nM\r\n0\r\n\r\n"
            << "200 chunked|Transfer-Encoding=gzip, Chunked|M|done";
        QTest::addRow("two fields")
            << ok + "Transfer-Encoding: gzip\r\nTransfer-Encoding: "
                    "chunked\r\n\r\n1\r\nM\r\n0\r\n\r\n"
            << "200 chunked|Transfer-Encoding=gzip;Transfer-Encoding=chunked|M|done";
        QTest::addRow("chunked, gzip")
            << ok + "Transfer-Encoding: chunked, gzip\r\n\r\n1\r\nM"
            << "200 to close|Transfer-Encoding=chunked, gzip|1\r\nM|ends at close";
        QTest::addRow("xchunked")
            << ok + "Transfer-Encoding: xchunked\r\nContent-Length: 1\r\n\r\n1\r\nM"
            << "200 to close|Transfer-Encoding=xchunked;Content-Length=1|1\r\nM|ends at close";
        // Chunks.
        QTest::addRow("chunks with extensions and trailers")
            << chunked + "5;name=\"v;w\"\r\nhello\r\nA ; x\r\n0123456789\r\n000\r\nT: 1\r\n\r\nzz"
            << "200 chunked|Transfer-Encoding=chunked|hello0123456789|done";
        QTest::addRow("chunk size with leading zeros")
            << chunked + "00000000000000000000002\nMZ\n0\n\n"
            << "200 chunked|Transfer-Encoding=chunked|MZ|done";
        QTest::addRow("largest chunk size, cut short")
            << chunked + "FFFFFFFFFFFFFFFF\r\nMZ"
            << "200 chunked|Transfer-Encoding=chunked|MZ|cut short";
        QTest::addRow("chunks cut short") << chunked + "2\r\nMZ\r\n"
                                          << "200 chunked|Transfer-Encoding=chunked|MZ|cut short";
        for (const char* size : {"0x2", "+2", "-1", " 2", "", "1FFFFFFFFFFFFFFFF", "2x", "g"})
            QTest::addRow("chunk size \"%s\"", size)
                << chunked + size + "\r\nMZ\r\n0\r\n\r\n"
                << "error: the answer has a malformed chunk size";
        QTest::addRow("chunk longer than its size") << chunked + "2\r\nMZX\r\n0\r\n\r\n"
                                                    << "error: the answer has a malformed chunk";
        QTest::addRow("chunk-size line over its bound")
            << chunked + "1;" + QByteArray(4095, 'e') + "\r\nM\r\n0\r\n\r\n"
            << "error: the answer has a chunk-size line longer than 4096 bytes";
        QTest::addRow("chunk-size line at its bound")
            << chunked + "1;" + QByteArray(4092, 'e') + "\r\nM\r\n0\r\n\r\n"
            << "200 chunked|Transfer-Encoding=chunked|M|done";
        // Bounds: 256 bytes for a head with its interim answers and trailers, 4 fields.
        const QString too_large =
            QStringLiteral("error: the answer's head is larger than 256 bytes");
        QTest::addRow("head over its bound") << ok + "X: " + QByteArray(233, 'x') + "\r\n\r\n"
                                             << too_large;
        QTest::addRow("head at its bound")
            << ok + "X: " + QByteArray(232, 'x') + "\r\n\r\n"
            << QStringLiteral("200 to close|X=") + QString(232, QLatin1Char('x')) +
                   QStringLiteral("||ends at close");
        QTest::addRow("interim answers share the bound")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(10) + ok + "\r\n"
            << too_large;
        QTest::addRow("trailers share the bound")
            << chunked + "0\r\nT: " + QByteArray(210, 't') + "\r\n\r\n"
            << too_large;
        QTest::addRow("five fields") << ok + QByteArray("A: 1\r\n").repeated(5) + "\r\n"
                                     << "error: the answer's head has more than 4 fields";
        QTest::addRow("four fields in each answer")
            << QByteArray("HTTP/1.1 103 Early\r\n") + QByteArray("A: 1\r\n").repeated(4) + "\r\n" +
                   ok + QByteArray("A: 1\r\n").repeated(4) + "\r\n"
            << "200 to close|A=1;A=1;A=1;A=1||ends at close";
    }
    void answers() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(reading(bytes, bytes.size() + 1), expected);
        QCOMPARE(reading(bytes, 1), expected);
    }

    // The stall timer's question: is a head being read, and has a byte of it come?
    void head_started() {
        HttpResponseParser p(256, 4);
        QVERIFY(!p.head_started());
        std::string_view data = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nMZ\r\n";
        QCOMPARE(p.feed(data), HttpResponseParser::Event::Head);
        QVERIFY(!p.head_started());
        QCOMPARE(p.feed(data), HttpResponseParser::Event::Body);
        QCOMPARE(p.feed(data), HttpResponseParser::Event::NeedMore);
        QVERIFY(!p.head_started());
        data = "0\r\nT";
        QCOMPARE(p.feed(data), HttpResponseParser::Event::NeedMore);
        QVERIFY(p.head_started());
    }
};

QTEST_GUILESS_MAIN(TestHttpResponseParser)
#include "TestHttpResponseParser.moc"
