// Address patterns of the permission set: the forms the program uses, matched the way the URL
// Pattern standard matches a constructor string (wildcard credentials, search and hash; an
// omitted port means the default port).

#include "config/UrlPattern.h"

#include <QTest>

using namespace ruvia;

class TestUrlPattern final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void matching_data();
    void matching();
    void rejected_patterns_data();
    void rejected_patterns();
};

void TestUrlPattern::matching_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("matches");

    const auto row = [](const char* pattern, const char* url, bool m) {
        QTest::addRow("%s ~ %s", pattern, url)
            << QString::fromUtf8(pattern) << QString::fromUtf8(url) << m;
    };
    const char* server = "https://app.ruvia.example/*";
    row(server, "https://app.ruvia.example/", true);
    row(server, "https://app.ruvia.example", true);
    row(server, "https://app.ruvia.example/feed/7?tab=1#top", true);
    row(server, "https://APP.Ruvia.Example/login", true);
    row(server, "https://app.ruvia.example:443/login", true);
    row(server, "https://user:secret@app.ruvia.example/", true);
    row(server, "https://app.ruvia.example:8443/", false);
    row(server, "http://app.ruvia.example/", false);
    row(server, "wss://app.ruvia.example/", false);
    row(server, "https://app.ruvia.example.evil.test/", false);
    row(server, "https://xapp.ruvia.example/", false);
    row(server, "https://sub.app.ruvia.example/", false);
    row(server, "blob:https://app.ruvia.example/5b1a", false);
    row(server, "not a url", false);

    const char* subdomains = "https://*.ruvia.example/*";
    row(subdomains, "https://a.ruvia.example/", true);
    row(subdomains, "https://a.b.ruvia.example/x", true);
    row(subdomains, "https://app.ruvia.example/", true);
    row(subdomains, "https://ruvia.example/", false);
    row(subdomains, "https://evilruvia.example/", false);
    row(subdomains, "https://a.ruvia.example:444/", false);
    row(subdomains, "http://a.ruvia.example/", false);

    const char* bare = "https://ruvia.example/*";
    row(bare, "https://ruvia.example/", true);
    row(bare, "https://a.ruvia.example/", false);

    const char* dev = "http://localhost:5173/*";
    row(dev, "http://localhost:5173/", true);
    row(dev, "http://localhost:5173/src/main.ts", true);
    row(dev, "http://localhost/", false);
    row(dev, "http://localhost:5174/", false);
    row(dev, "https://localhost:5173/", false);
    row(dev, "http://127.0.0.1:5173/", false);

    row("https://app.ruvia.example:443/*", "https://app.ruvia.example/", true);
    row("https://app.ruvia.example/login", "https://app.ruvia.example/login", true);
    row("https://app.ruvia.example/login", "https://app.ruvia.example/login/x", false);
}

void TestUrlPattern::matching() {
    QFETCH(QString, pattern);
    QFETCH(QString, url);
    QFETCH(bool, matches);
    const auto parsed = config::UrlPattern::parse(pattern.toStdString());
    QVERIFY2(parsed.ok(), parsed.ok() ? "" : parsed.error().text.c_str());
    QCOMPARE(parsed.value().matches(url.toStdString()), matches);
}

void TestUrlPattern::rejected_patterns_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addRow("no scheme") << QStringLiteral("app.ruvia.example/*");
    QTest::addRow("empty host") << QStringLiteral("https:///*");
    QTest::addRow("wildcard inside host") << QStringLiteral("https://a*.ruvia.example/*");
    QTest::addRow("bad port") << QStringLiteral("https://app.ruvia.example:99999/*");
    QTest::addRow("named group in path") << QStringLiteral("https://app.ruvia.example/:id");
    QTest::addRow("credentials") << QStringLiteral("https://u@app.ruvia.example/*");
}

void TestUrlPattern::rejected_patterns() {
    QFETCH(QString, pattern);
    QVERIFY(!config::UrlPattern::parse(pattern.toStdString()).ok());
}

QTEST_GUILESS_MAIN(TestUrlPattern)
#include "TestUrlPattern.moc"
