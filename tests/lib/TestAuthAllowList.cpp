#include "config/AppContext.h"
#include "config/AuthAllowList.h"
#include "config/EmbeddedContent.h"
#include "ruvia/BuildConfig.h"

#include <QTest>

using namespace ruvia;

class TestAuthAllowList : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void built_from_the_domain_data() {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("allowlist");
        QTest::addRow("domain and its subdomains") << "ruvia.example"
                                                   << "ruvia.example,*.ruvia.example";
        QTest::addRow("case and outer dots do not matter") << ".Intra.Example.PT."
                                                           << "intra.example.pt,*.intra.example.pt";
        QTest::addRow("no domain, nobody") << ""
                                           << "";
        QTest::addRow("a list or a pattern is not a domain") << "a.example,*"
                                                             << "";
        QTest::addRow("spaces are not a domain") << "a .example"
                                                 << "";
    }
    void built_from_the_domain() {
        QFETCH(QString, domain);
        QFETCH(QString, allowlist);
        QCOMPARE(QString::fromStdString(config::auth_server_allowlist(domain.toStdString())),
                 allowlist);
    }

    void the_shell_gets_the_list_of_the_organisation_domain() {
        auto built = config::build_app_context(&config::lookup_content, {});
        QVERIFY(built.ok());
        const std::string domain(build::organisation_domain);
        QCOMPARE(built->platform_context().auth_server_allowlist, domain + ",*." + domain);
    }
};

QTEST_APPLESS_MAIN(TestAuthAllowList)
#include "TestAuthAllowList.moc"
