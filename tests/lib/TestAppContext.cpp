#include "config/AppContext.h"
#include "config/EmbeddedContent.h"
#include "lib/Wiring.h"
#include "platform/DefaultIcon.h"
#include "ruvia/BuildConfig.h"

#include <QTest>

using namespace ruvia;

class TestAppContext : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void built_from_the_build_settings() {
        auto built = config::build_app_context(&config::lookup_content, {"first", "second"});
        QVERIFY2(built.ok(), built.ok() ? "" : built.error().text.c_str());
        const config::AppContext& ctx = built.value();

        QCOMPARE(ctx.config.product_name, std::string("RUVIA"));
        QCOMPARE(ctx.config.version, std::string("0.3.2"));
        QCOMPARE(ctx.config.app_identifier, std::string(build::app_identifier));
        QCOMPARE(ctx.config.server_base_url, std::string(build::server_base_url));
        QVERIFY(ctx.config.global_script_interface);
        QVERIFY(ctx.permissions);

        const platform::PlatformContext pc = ctx.platform_context();
        QCOMPARE(pc.app_identifier, ctx.config.app_identifier);
        QCOMPARE(pc.product_name, std::string("RUVIA"));
        QCOMPARE(pc.init_scripts, (std::vector<std::string>{"first", "second"}));
        QVERIFY(pc.content);
        QVERIFY(pc.content("/index.html"));
    }

    // The program's context carries the updater settings read from the build at start.
    void the_program_context_carries_the_updater_settings() {
        auto built = lib::default_wiring().build_context();
        QVERIFY2(built.ok(), built.ok() ? "" : built.error().text.c_str());
        const config::UpdaterSettings& updater = built.value().config.updater;
        QCOMPARE(updater.endpoints, std::vector<std::string>{std::string(build::update_endpoint)});
        QCOMPARE(updater.pubkey, std::string(build::updater_pubkey));
        QVERIFY(updater.install_mode == config::InstallMode::Passive);
        QVERIFY(updater.require_signed_version);
    }

    void default_icon_is_the_embedded_icon() {
        auto built = config::build_app_context(&config::lookup_content, {}, {},
                                               &platform::load_default_icon);
        QVERIFY(built.ok());
        const auto& icon = built->default_window_icon;
        QVERIFY(icon);
        QVERIFY(icon->width > 0 && icon->height > 0);
        QCOMPARE(icon->rgba.size(), std::size_t(icon->width) * icon->height * 4);
        QCOMPARE(built->platform_context().default_icon, icon);
    }

    void without_an_icon_the_context_still_builds() {
        auto built = config::build_app_context(
            [](std::string_view) { return std::optional<platform::Content>(); }, {}, {},
            &platform::load_default_icon);
        QVERIFY(built.ok());
        QVERIFY(!built->default_window_icon);
        auto broken = config::build_app_context(
            [](std::string_view) {
                return std::optional<platform::Content>(
                    platform::Content{"image/png", "not a png"});
            },
            {}, {}, &platform::load_default_icon);
        QVERIFY(broken.ok());
        QVERIFY(!broken->default_window_icon);
    }

    void version_parsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addRow("shipped") << QStringLiteral("0.3.2") << true;
        QTest::addRow("large") << QStringLiteral("10.20.300") << true;
        QTest::addRow("two parts") << QStringLiteral("0.3") << false;
        QTest::addRow("four parts") << QStringLiteral("0.3.2.0") << false;
        QTest::addRow("leading zero") << QStringLiteral("0.03.2") << false;
        QTest::addRow("empty part") << QStringLiteral("0..2") << false;
        QTest::addRow("sign") << QStringLiteral("0.3.+2") << false;
        QTest::addRow("empty") << QString() << false;
    }
    void version_parsing() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        const std::string s = text.toStdString();
        auto v = config::PackageVersion::parse(s);
        QCOMPARE(v.ok(), ok);
        if (ok)
            QCOMPARE(v->text(), s);
    }
};

QTEST_GUILESS_MAIN(TestAppContext)
#include "TestAppContext.moc"
