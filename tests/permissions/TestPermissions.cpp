// The permission authority: the grants it holds, and which window, page and command it allows,
// both as a table against the authority and through the command handler (which adds the
// sub-frame refusal and the rejection text).

#include "bridge/CommandHandler.h"
#include "config/Permissions.h"
#include "platform/fake/FakePlatform.h"
#include "ruvia/BuildConfig.h"

#include <QTest>

using namespace ruvia;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

const std::string server = std::string(build::server_base_url);
const std::string domain = std::string(build::organisation_domain);

const config::Permissions& authority() {
    static const config::Permissions permissions = config::Permissions::granted().value();
    return permissions;
}

} // namespace

class TestPermissions final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void grants_in_order();
    void access_data();
    void access();
    void facility_commands_are_refused();
    void through_the_handler_data();
    void through_the_handler();
    void catalogue_names();
    void other_build_values();
    void glob_data();
    void glob();
};

void TestPermissions::grants_in_order() {
    const auto& grants = authority().grants();
    const std::vector<std::string> commands = {"notify",
                                               "server_url",
                                               "set_unread",
                                               "show_window",
                                               "plugin:event|emit",
                                               "plugin:event|emit_to",
                                               "plugin:event|listen",
                                               "plugin:event|unlisten"};
    const std::vector<std::string> patterns = {"http://localhost:5173/*", server + "/*",
                                               "https://" + domain + "/*",
                                               "https://*." + domain + "/*"};
    QCOMPARE(grants.size(), commands.size() * 5);
    for (std::size_t c = 0; c < commands.size(); ++c) {
        for (std::size_t g = 0; g < 5; ++g) {
            const auto& grant = grants[c * 5 + g];
            QCOMPARE(q(grant.command), q(commands[c]));
            QCOMPARE(grant.windows, std::vector<std::string>{"main"});
            QVERIFY(grant.webviews.empty());
            if (g == 0) {
                QVERIFY(!grant.remote);
            } else {
                QVERIFY(grant.remote);
                QCOMPARE(q(grant.remote->text()), q(patterns[g - 1]));
            }
        }
    }
}

void TestPermissions::access_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("allowed");

    const auto row = [](const std::string& label, const std::string& page,
                        const std::string& command, bool allowed) {
        QTest::addRow("%s | %s | %s", label.c_str(), page.c_str(), command.c_str())
            << q(label) << q(page) << q(command) << allowed;
    };
    // the start page: local content
    row("main", "ruvia://localhost/index.html", "server_url", true);
    row("main", "ruvia://localhost/index.html", "notify", true);
    row("main", "http://ruvia.localhost/index.html", "server_url", true);
    row("main", "https://ruvia.localhost/index.html", "server_url", true);
    row("main", "ws://ruvia.localhost/", "server_url", false);
    row("ruvia-1", "ruvia://localhost/index.html", "server_url", false);
    // server pages in the main window
    for (const char* command :
         {"notify", "server_url", "set_unread", "show_window", "plugin:event|listen",
          "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to"}) {
        row("main", server + "/login", command, true);
        row("ruvia-1", server + "/login", command, false);
    }
    row("main", server, "set_unread", true);
    row("main", server + "/feed?x=1#top", "set_unread", true);
    // other windows: only "main", exactly
    row("Main", server + "/", "notify", false);
    row("main-1", server + "/", "notify", false);
    row("", server + "/", "notify", false);
    // the server's host over plain http, or another port
    row("main", "http://" + server.substr(8) + "/", "notify", false);
    row("main", server + ":8443/", "notify", false);
    // the organisation domain and its subdomains
    row("main", "https://" + domain + "/", "notify", true);
    row("main", "https://intranet." + domain + "/", "notify", true);
    row("main", "https://a.b." + domain + "/x", "notify", true);
    row("main", "http://" + domain + "/", "notify", false);
    row("main", "https://evil" + domain + "/", "notify", false);
    row("main", "https://" + domain + ".evil.test/", "notify", false);
    // the development server
    row("main", "http://localhost:5173/", "set_unread", true);
    row("main", "http://localhost:5174/", "set_unread", false);
    row("main", "http://127.0.0.1:5173/", "set_unread", false);
    // pages without an origin of the grants
    row("main", "about:blank", "server_url", false);
    row("main", "about:srcdoc", "server_url", false);
    row("main", "data:text/html,<p>x</p>", "server_url", false);
    row("main", "blob:" + server + "/1f2e", "server_url", false);
    row("main", "file:///C:/index.html", "server_url", false);
    row("main", "", "server_url", false);
    row("main", "https://example.org/", "server_url", false);
    // names outside the grants
    row("main", server + "/", "plugin:updater|check", false);
    row("main", server + "/", "plugin:opener|open_url", false);
    row("main", server + "/", "plugin:window|close", false);
    row("main", "ruvia://localhost/index.html", "plugin:autostart|disable", false);
    row("main", server + "/", "NOTIFY", false);
}

void TestPermissions::access() {
    QFETCH(QString, label);
    QFETCH(QString, page);
    QFETCH(QString, command);
    QFETCH(bool, allowed);
    const std::string c = command.toStdString(), l = label.toStdString(), p = page.toStdString();
    QCOMPARE(authority().allows({c, l, l, p}), allowed);
}

void TestPermissions::facility_commands_are_refused() {
    const auto& granted = config::granted_commands();
    int checked = 0;
    for (const auto& set : config::Permissions::catalogue()) {
        for (const auto& command : set.commands) {
            const std::string name = set.command_name(command);
            const bool grant = std::find(granted.begin(), granted.end(), name) != granted.end();
            for (const std::string& page :
                 {server + "/", std::string("ruvia://localhost/index.html")}) {
                QVERIFY2(authority().allows({name, "main", "main", page}) == grant, name.c_str());
            }
            ++checked;
        }
    }
    QVERIFY(checked > 8);
}

void TestPermissions::through_the_handler_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("main_frame");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expected");

    QTest::addRow("start page asks for the server")
        << QStringLiteral("main") << QStringLiteral("ruvia://localhost/index.html") << true
        << QStringLiteral("server_url")
        << (QStringLiteral("ok \"") + q(server) + QStringLiteral("\""));
    QTest::addRow("sub-frame of an allowed page")
        << QStringLiteral("main") << q(server + "/feed") << false << QStringLiteral("server_url")
        << QStringLiteral("error Command server_url not allowed by ACL");
    QTest::addRow("secondary window")
        << QStringLiteral("ruvia-1") << q(server + "/feed") << true << QStringLiteral("show_window")
        << QStringLiteral("error Command show_window not allowed by ACL");
    QTest::addRow("page moved away from the grants")
        << QStringLiteral("main") << QStringLiteral("https://example.org/") << true
        << QStringLiteral("server_url")
        << QStringLiteral("error Command server_url not allowed by ACL");
    QTest::addRow("updater check")
        << QStringLiteral("main") << q(server + "/feed") << true
        << QStringLiteral("plugin:updater|check")
        << QStringLiteral("error Command plugin:updater|check not allowed by ACL");
    QTest::addRow("notification plug-in")
        << QStringLiteral("main") << q(server + "/feed") << true
        << QStringLiteral("plugin:notification|notify")
        << QStringLiteral("error Command plugin:notification|notify not allowed by ACL");
    QTest::addRow("unknown name") << QStringLiteral("main") << q(server + "/feed") << true
                                  << QStringLiteral("do_anything")
                                  << QStringLiteral("error Command do_anything not allowed by ACL");
}

void TestPermissions::through_the_handler() {
    QFETCH(QString, label);
    QFETCH(QString, page);
    QFETCH(bool, main_frame);
    QFETCH(QString, command);
    QFETCH(QString, expected);

    auto app = platform::fake::FakeApp::create();
    app->set_command_handler(bridge::make_command_handler(
        std::make_shared<const config::Permissions>(authority()),
        std::make_shared<bridge::EventBus>(), bridge::UnreadIndicator({}, {}), {}));
    platform::Invocation call;
    call.window_label = label.toStdString();
    call.page_url = page.toStdString();
    call.main_frame = main_frame;
    call.command = command.toStdString();
    call.args_json = "{}";
    const auto reply = app->invoke(call);
    QCOMPARE(q(reply.ok() ? "ok " + reply.value() : "error " + reply.error().text), expected);
}

void TestPermissions::catalogue_names() {
    const auto& catalogue = config::Permissions::catalogue();
    const auto find = [&](const std::string& prefix) -> const config::PermissionSet* {
        for (const auto& set : catalogue) {
            if (set.prefix == prefix) {
                return &set;
            }
        }
        return nullptr;
    };
    const auto* own = find("");
    QVERIFY(own);
    QVERIFY(!own->default_set);
    QStringList names;
    for (const auto& command : own->commands) {
        names << q(own->allow_permission(command)) << q(own->deny_permission(command));
    }
    QCOMPARE(names, QStringList(
                        {QStringLiteral("allow-notify"), QStringLiteral("deny-notify"),
                         QStringLiteral("allow-server-url"), QStringLiteral("deny-server-url"),
                         QStringLiteral("allow-set-unread"), QStringLiteral("deny-set-unread"),
                         QStringLiteral("allow-show-window"), QStringLiteral("deny-show-window")}));
    const auto* event = find("core:event");
    QVERIFY(event && event->default_set);
    std::vector<std::string> defaults;
    for (const auto& c : *event->default_set) {
        defaults.push_back(event->command_name(c));
    }
    std::sort(defaults.begin(), defaults.end());
    QCOMPARE(defaults, (std::vector<std::string>{"plugin:event|emit", "plugin:event|emit_to",
                                                 "plugin:event|listen", "plugin:event|unlisten"}));
    const auto* window = find("core:window");
    QVERIFY(window);
    QCOMPARE(q(window->allow_permission("set_title")),
             QStringLiteral("core:window:allow-set-title"));
    for (const char* plugin : {"autostart", "notification", "opener", "updater"}) {
        QVERIFY2(find(plugin), plugin);
    }
    const auto* core = find("core");
    QVERIFY(core);
    QCOMPARE(core->includes.size(), std::size_t(9));
    QCOMPARE(q(core->includes.at(1)), QStringLiteral("core:event:default"));
}

void TestPermissions::other_build_values() {
    const auto permissions = config::Permissions::build("https://portal.acme.test", "acme.test");
    QVERIFY(permissions.ok());
    QVERIFY(permissions.value().allows({"notify", "main", "main", "https://portal.acme.test/x"}));
    QVERIFY(permissions.value().allows({"notify", "main", "main", "https://hr.acme.test/"}));
    QVERIFY(!permissions.value().allows({"notify", "main", "main", server + "/"}));
    QVERIFY(!config::Permissions::build("https://bad host", "acme.test").ok());
}

void TestPermissions::glob_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    QTest::addRow("exact") << "main"
                           << "main" << true;
    QTest::addRow("exact, longer text") << "main"
                                        << "main2" << false;
    QTest::addRow("star prefix") << "ruvia-*"
                                 << "ruvia-12" << true;
    QTest::addRow("star matches nothing") << "ruvia-*"
                                          << "ruvia-" << true;
    QTest::addRow("question mark") << "ruvia-?"
                                   << "ruvia-12" << false;
    // A "*" in the text is still matched by the pattern's wildcard, not taken literally.
    QTest::addRow("star against a star in the text") << "*b"
                                                     << "*ab" << true;
    QTest::addRow("stars on both sides") << "a*b*c"
                                         << "a*xb*c" << true;
    QTest::addRow("backtrack past a false start") << "*aab"
                                                  << "aaab" << true;
    QTest::addRow("two stars, no match") << "*a*b"
                                         << "bbba" << false;
    QTest::addRow("empty pattern") << ""
                                   << "x" << false;
}

void TestPermissions::glob() {
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, matches);
    QCOMPARE(config::glob_matches(pattern.toStdString(), text.toStdString()), matches);
}

QTEST_GUILESS_MAIN(TestPermissions)
#include "TestPermissions.moc"
