// What the differential test against Node cannot see: the error texts, origins as values, the
// record fields, and the standard's newer text where this Node release lags behind it.
#include "core/Url.h"

#include <QtTest>

using ruvia::Origin;
using ruvia::Url;

class TestUrl final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void errors_data();
    void errors();
    void record_fields();
    void relative_against_base();
    void origins_data();
    void origins();
    void opaque_origins_equal_nothing();
    void serialize_without_fragment();
    void default_ports();
};

void TestUrl::errors_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("error");
    QTest::addRow("relative") << "/login"
                              << "invalid URL: relative URL without a base";
    QTest::addRow("empty") << ""
                           << "invalid URL: relative URL without a base";
    QTest::addRow("empty host") << "https://"
                                << "invalid URL: empty host";
    QTest::addRow("credentials only") << "https://user@/"
                                      << "invalid URL: credentials without a host";
    QTest::addRow("port too large") << "https://h:65536/"
                                    << "invalid URL: invalid port";
    QTest::addRow("port not a number") << "https://h:8o/"
                                       << "invalid URL: invalid port";
    QTest::addRow("IPv4") << "http://1.2.3.256/"
                          << "invalid URL: invalid IPv4 address";
    QTest::addRow("IPv6") << "http://[1::2::3]/"
                          << "invalid URL: invalid IPv6 address";
    QTest::addRow("IPv6 unclosed") << "http://[::1/"
                                   << "invalid URL: unclosed IPv6 address";
    QTest::addRow("forbidden") << "https://a<b/"
                               << "invalid URL: forbidden code point in host";
    QTest::addRow("opaque host forbidden") << "sc://a b/"
                                           << "invalid URL: forbidden code point in host";
    QTest::addRow("IDNA") << "https://xn--/"
                          << "invalid URL: invalid domain name";
    QTest::addRow("IDNA bidi") << "https://a.\u0645\u062B\u0627\u0644a/"
                               << "invalid URL: invalid domain name";
}

void TestUrl::errors() {
    QFETCH(QString, input);
    QFETCH(QString, error);
    auto url = Url::parse(input.toStdString());
    QVERIFY(!url.ok());
    QCOMPARE(QString::fromStdString(url.error().text), error);
}

void TestUrl::record_fields() {
    auto url = Url::parse("HTTPS://us%65r:p@ss@B\u00DCcher.Example:443/a/../b/./c?q=\u00E9#fr ag");
    QVERIFY(url.ok());
    QCOMPARE(url->scheme, "https");
    QCOMPARE(url->username, "us%65r");
    QCOMPARE(url->password, "p%40ss");
    QCOMPARE(url->host, std::optional<std::string>("xn--bcher-kva.example"));
    QCOMPARE(url->port, std::optional<std::uint16_t>());
    QCOMPARE(url->path, "/b/c");
    QVERIFY(!url->opaque_path);
    QCOMPARE(url->query, std::optional<std::string>("q=%C3%A9"));
    QCOMPARE(url->fragment, std::optional<std::string>("fr%20ag"));
    QVERIFY(url->special());

    auto mail = Url::parse("mailto:a@b?x");
    QVERIFY(mail.ok());
    QVERIFY(mail->opaque_path);
    QCOMPARE(mail->path, "a@b");
    QCOMPARE(mail->host, std::optional<std::string>());
    QVERIFY(!mail->special());

    // Newer text of the standard than Node 20 implements: "^" in paths, and an opaque path's
    // trailing space before a query.
    QCOMPARE(Url::parse("https://h/a^b")->serialize(), "https://h/a%5Eb");
    QCOMPARE(Url::parse("data:a b ?x")->serialize(), "data:a b%20?x");
}

void TestUrl::relative_against_base() {
    auto base = Url::parse("https://h/a/b/c?q#f");
    QVERIFY(base.ok());
    QCOMPARE(Url::parse("../d", &*base)->serialize(), "https://h/a/d");
    QCOMPARE(Url::parse("?z", &*base)->serialize(), "https://h/a/b/c?z");
    QCOMPARE(Url::parse("", &*base)->serialize(), "https://h/a/b/c?q");
    QCOMPARE(Url::parse("//o", &*base)->serialize(), "https://o/");
    auto file = Url::parse("file:///C:/dir/f");
    QCOMPARE(Url::parse("../../../x", &*file)->serialize(), "file:///C:/x");
    auto opaque = Url::parse("sc:o");
    QVERIFY(!Url::parse("x", &*opaque).ok());
    QCOMPARE(Url::parse("#g", &*opaque)->serialize(), "sc:o#g");
    // A path whose first segment is empty survives a round trip through the record.
    auto dots = Url::parse("sc:/.//p");
    QCOMPARE(dots->path, "//p");
    QCOMPARE(Url::parse("q", &*dots)->serialize(), "sc:/.//q");
}

void TestUrl::origins_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("origin");
    QTest::addRow("https") << "https://H:443/x"
                           << "https://h";
    QTest::addRow("https port") << "https://h:8443/x"
                                << "https://h:8443";
    QTest::addRow("http") << "http://h:80/"
                          << "http://h";
    QTest::addRow("ws") << "ws://h/"
                        << "ws://h";
    QTest::addRow("wss") << "wss://h:444/"
                         << "wss://h:444";
    QTest::addRow("ftp") << "ftp://h:21/"
                         << "ftp://h";
    QTest::addRow("IPv6") << "https://[::1]:1/"
                          << "https://[::1]:1";
    QTest::addRow("blob of https") << "blob:https://h:443/u"
                                   << "https://h";
    QTest::addRow("blob of http") << "blob:http://h:81/u"
                                  << "http://h:81";
    QTest::addRow("blob of ws") << "blob:ws://h/u"
                                << "null";
    QTest::addRow("blob of blob") << "blob:blob:https://h/u"
                                  << "null";
    QTest::addRow("blob of nothing") << "blob:u"
                                     << "null";
    QTest::addRow("file") << "file:///x"
                          << "null";
    QTest::addRow("data") << "data:,x"
                          << "null";
    QTest::addRow("local scheme") << "ruvia://localhost/"
                                  << "null";
}

void TestUrl::origins() {
    QFETCH(QString, input);
    QFETCH(QString, origin);
    auto url = Url::parse(input.toStdString());
    QVERIFY(url.ok());
    QCOMPARE(QString::fromStdString(url->origin().serialize()), origin);
}

void TestUrl::opaque_origins_equal_nothing() {
    const Origin a = Url::parse("https://h/")->origin();
    QVERIFY(a == Url::parse("https://h:443/other?x")->origin());
    QVERIFY(a == Url::parse("blob:https://h/x")->origin());
    QVERIFY(!(a == Url::parse("https://h:444/")->origin()));
    QVERIFY(!(a == Url::parse("http://h/")->origin()));
    const Origin data = Url::parse("data:,x")->origin();
    QVERIFY(data.opaque);
    QVERIFY(!(data == data));
}

void TestUrl::serialize_without_fragment() {
    auto url = Url::parse("https://h/p?q#f");
    QCOMPARE(url->serialize(true), "https://h/p?q");
    QCOMPARE(url->search(), "?q");
    QCOMPARE(url->hash(), "#f");
    auto empty = Url::parse("https://h/p?#");
    QCOMPARE(empty->serialize(), "https://h/p?#");
    QCOMPARE(empty->search(), "");
    QCOMPARE(empty->hash(), "");
}

void TestUrl::default_ports() {
    QCOMPARE(ruvia::default_port("https"), std::optional<std::uint16_t>(443));
    QCOMPARE(ruvia::default_port("wss"), std::optional<std::uint16_t>(443));
    QCOMPARE(ruvia::default_port("http"), std::optional<std::uint16_t>(80));
    QCOMPARE(ruvia::default_port("ws"), std::optional<std::uint16_t>(80));
    QCOMPARE(ruvia::default_port("ftp"), std::optional<std::uint16_t>(21));
    QCOMPARE(ruvia::default_port("file"), std::optional<std::uint16_t>());
    QCOMPARE(ruvia::default_port("ruvia"), std::optional<std::uint16_t>());
}

QTEST_GUILESS_MAIN(TestUrl)
#include "TestUrl.moc"
