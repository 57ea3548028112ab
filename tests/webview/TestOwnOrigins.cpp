// Which addresses the web-view features treat as the shell's own: its local content and the
// server's origin, as the application context hands them to the platform.
#include "config/AppContext.h"
#include "platform/qt/OwnOrigins.h"
#include "ruvia/BuildConfig.h"

#include <QTest>

using namespace ruvia;

class TestOwnOrigins final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void own_origins_data();
    void own_origins();
    void unset_test_owns_nothing();
};

void TestOwnOrigins::own_origins_data() {
    const std::string server(build::server_base_url);
    const std::string host =
        QUrl(QString::fromStdString(server)).host(QUrl::FullyEncoded).toStdString();
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("own");
    const auto row = [](const char* name, const std::string& url, bool own) {
        QTest::addRow("%s", name) << QString::fromStdString(url) << own;
    };
    row("local scheme", "ruvia://localhost/index.html", true);
    row("local host over http", "http://ruvia.localhost/index.html", true);
    row("local host over https", "https://ruvia.localhost/x", true);
    row("server origin", server + "/login?x=1#y", true);
    row("server with default port", "https://" + host + ":443/a", true);
    row("server over http", "http://" + host + "/a", false);
    row("server with other port", "https://" + host + ":8443/a", false);
    row("subdomain", "https://www." + host + "/a", false);
    row("foreign", "https://example.org/", false);
    row("blob of the server", "blob:" + server + "/0f2c", true);
    row("blob of a foreign origin", "blob:https://example.org/0f2c", false);
    row("data", "data:text/plain,x", false);
    row("about", "about:blank", false);
    row("not a url", "::", false);
}

void TestOwnOrigins::own_origins() {
    QFETCH(QString, url);
    QFETCH(bool, own);
    auto context = config::build_app_context({}, {});
    QVERIFY(context);
    const platform::OwnOrigins origins(context->platform_context().is_own_origin);
    QCOMPARE(origins.contains(QUrl(url)), own);
}

void TestOwnOrigins::unset_test_owns_nothing() {
    const platform::OwnOrigins origins;
    QVERIFY(!origins.contains(QUrl(QStringLiteral("ruvia://localhost/index.html"))));
}

QTEST_GUILESS_MAIN(TestOwnOrigins)
#include "TestOwnOrigins.moc"
