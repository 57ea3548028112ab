// The release manifest reader, the choice of platform entry, endpoint expansion and the
// updater settings.
#include "update/Endpoint.h"
#include "update/ReleaseManifest.h"
#include "update/Updater.h"
#include "update/UpdaterSettings.h"

#include <QtTest>
#include <nlohmann/json.hpp>

using namespace ruvia::update;
using nlohmann::json;

namespace {

// JSON written with single quotes, to keep the tables readable.
std::string J(const char* text) {
    std::string s(text);
    for (char& c : s)
        if (c == '\'')
            c = '"';
    return s;
}

Updater updater_for(std::optional<PackageKind> kind, std::optional<std::string> custom = {}) {
    UpdaterSettings s;
    s.endpoints = {"https://updates.example/latest.json"};
    s.pubkey = "k";
    BuildInputs in;
    in.current_version = SemVer::parse("0.3.2").value();
    in.executable_path = std::filesystem::path("/opt/ruvia/ruvia-desktop");
    in.os_name = "windows";
    in.package_kind = kind;
    in.custom_target = std::move(custom);
    return build_updater(s, std::move(in)).value();
}

} // namespace

class ManifestTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void valid_manifest() {
        auto r =
            read_release_manifest(J("{'version':'v0.4.0','notes':'n','pub_date':'2026-12-01T10:00:"
                                    "00Z','platforms':{'windows-x86_64':{'url':'https://u.example/"
                                    "a.exe','signature':'s','extra':1}},'unknown':[1,2]}"));
        QVERIFY(r.manifest);
        QCOMPARE(QString::fromStdString(r.manifest->version.to_string()), QStringLiteral("0.4.0"));
        QCOMPARE(QString::fromStdString(*r.manifest->notes), QStringLiteral("n"));
        QVERIFY(r.manifest->pub_date);
        QCOMPARE(r.manifest->platforms->size(), std::size_t{1});
    }

    void name_stands_for_version() {
        auto r = read_release_manifest(
            J("{'name':'vv1.2.3','url':'https://u.example/a','signature':'s'}"));
        QVERIFY(r.manifest);
        QCOMPARE(QString::fromStdString(r.manifest->version.to_string()), QStringLiteral("1.2.3"));
        QVERIFY(r.manifest->universal);
    }

    void rejected_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("notJson");
        QTest::addColumn<QString>("text"); // empty: any text
        QTest::addRow("not json") << "<html>" << true << "";
        QTest::addRow("truncated json")
            << QString::fromStdString(J("{'version':'1.0.0'")) << true << "";
        QTest::addRow("array") << "[]" << false << "";
        QTest::addRow("missing version")
            << QString::fromStdString(J("{'url':'https://u.example/a','signature':'s'}")) << false
            << "missing field `version`";
        QTest::addRow("version not string")
            << QString::fromStdString(
                   J("{'version':1,'url':'https://u.example/a','signature':'s'}"))
            << false << "";
        QTest::addRow("bad semver")
            << QString::fromStdString(
                   J("{'version':'1.0','url':'https://u.example/a','signature':'s'}"))
            << false << "";
        QTest::addRow("version and name")
            << QString::fromStdString(J("{'version':'1.0.0','name':'1.0.0','url':'https://"
                                        "u.example/a','signature':'s'}"))
            << false << "duplicate field `version`";
        QTest::addRow("duplicate key")
            << QString::fromStdString(J("{'version':'1.0.0','version':'1.0.1','url':'https://"
                                        "u.example/a','signature':'s'}"))
            << false << "duplicate field `version`";
        QTest::addRow("duplicate in entry")
            << QString::fromStdString(
                   J("{'version':'1.0.0','platforms':{'linux-x86_64':{'url':'https://u.example/"
                     "a','url':'https://u.example/b','signature':'s'}}}"))
            << false << "duplicate field `url`";
        QTest::addRow("notes not string")
            << QString::fromStdString(
                   J("{'version':'1.0.0','notes':5,'url':'https://u.example/a','signature':'s'}"))
            << false << "";
        QTest::addRow("bad pub_date")
            << QString::fromStdString(J("{'version':'1.0.0','pub_date':'yesterday','url':'https://"
                                        "u.example/a','signature':'s'}"))
            << false << "invalid value for `pub_date`: ";
        QTest::addRow("no url") << QString::fromStdString(J("{'version':'1.0.0','signature':'s'}"))
                                << false << "the `url` field was not set on the updater response";
        QTest::addRow("no signature")
            << QString::fromStdString(J("{'version':'1.0.0','url':'https://u.example/a'}")) << false
            << "the `signature` field was not set on the updater response";
        QTest::addRow("entry without signature")
            << QString::fromStdString(
                   J("{'version':'1.0.0','platforms':{'x':{'url':'https://u.example/a'}}}"))
            << false << "missing field `signature`";
        QTest::addRow("entry without url")
            << QString::fromStdString(J("{'version':'1.0.0','platforms':{'x':{'signature':'s'}}}"))
            << false << "missing field `url`";
        QTest::addRow("entry url relative")
            << QString::fromStdString(
                   J("{'version':'1.0.0','platforms':{'x':{'url':'a.exe','signature':'s'}}}"))
            << false << "";
        QTest::addRow("platforms not object")
            << QString::fromStdString(J("{'version':'1.0.0','platforms':[]}")) << false << "";
    }
    void rejected() {
        QFETCH(QString, body);
        QFETCH(bool, notJson);
        QFETCH(QString, text);
        auto r = read_release_manifest(body.toStdString());
        QVERIFY(!r.manifest);
        QVERIFY(r.error);
        QCOMPARE(r.error->not_json, notJson);
        QVERIFY(!r.error->text.empty());
        if (!text.isEmpty())
            QVERIFY2(r.error->text.rfind(text.toStdString(), 0) == 0, r.error->text.c_str());
    }

    void installer_url_is_serialised() {
        auto r = read_release_manifest(
            J("{'version':'1.0.0','url':'https://U.example/a b/é.exe','signature':'s'}"));
        QVERIFY(r.manifest);
        QCOMPARE(QString::fromStdString(r.manifest->universal->url),
                 QStringLiteral("https://u.example/a%20b/%C3%A9.exe"));
    }

    void platforms_wins_over_top_level() {
        auto r = read_release_manifest(J("{'version':'1.0.0','url':'https://top.example/"
                                         "a','signature':'top','platforms':{'windows-x86_64':{'url'"
                                         ":'https://p.example/a','signature':'p'}}}"));
        QVERIFY(r.manifest);
        QVERIFY(!r.manifest->universal);
        auto e = choose_entry(*r.manifest, candidate_keys(updater_for(PackageKind::Nsis)), false);
        QVERIFY(e.ok());
        QCOMPARE(QString::fromStdString(e->signature), QStringLiteral("p"));
    }

    void choice_data() {
        QTest::addColumn<QString>("platforms"); // empty: top-level url/signature
        QTest::addColumn<int>("kind");          // -1 none, else PackageKind
        QTest::addColumn<QString>("custom");
        QTest::addColumn<QString>("expect"); // the url host, or the error text
        const QString both =
            QString::fromStdString(J("{'windows-x86_64-nsis':{'url':'https://nsis.example/"
                                     "a','signature':'s'},'windows-x86_64':{'url':'https://"
                                     "plain.example/a','signature':'s'}}"));
        const QString plain = QString::fromStdString(
            J("{'windows-x86_64':{'url':'https://plain.example/a','signature':'s'}}"));
        const QString other = QString::fromStdString(
            J("{'linux-x86_64':{'url':'https://linux.example/a','signature':'s'}}"));
        const int nsis = static_cast<int>(PackageKind::Nsis);
        QTest::addRow("kind key first") << both << nsis << ""
                                        << "nsis.example";
        QTest::addRow("fallback key") << plain << nsis << ""
                                      << "plain.example";
        QTest::addRow("unstamped skips kind key") << both << -1 << ""
                                                  << "plain.example";
        QTest::addRow("universal") << "" << nsis << ""
                                   << "top.example";
        QTest::addRow("neither key")
            << other << nsis << ""
            << "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` "
               "were found in the response `platforms` object";
        QTest::addRow("neither key, unstamped")
            << other << -1 << ""
            << "None of the fallback platforms `[\"windows-x86_64\"]` were found in the response "
               "`platforms` object";
        QTest::addRow("custom target found") << other << nsis << "linux-x86_64"
                                             << "linux.example";
        QTest::addRow("custom target alone")
            << both << nsis << "beta"
            << "the platform `beta` was not found in the response `platforms` object";
    }
    void choice() {
        QFETCH(QString, platforms);
        QFETCH(int, kind);
        QFETCH(QString, custom);
        QFETCH(QString, expect);
        std::string body = J("{'version':'1.0.0',");
        body += platforms.isEmpty() ? J("'url':'https://top.example/a','signature':'s'}")
                                    : "\"platforms\":" + platforms.toStdString() + "}";
        auto r = read_release_manifest(body);
        QVERIFY(r.manifest);
        std::optional<PackageKind> k;
        if (kind >= 0)
            k = static_cast<PackageKind>(kind);
        std::optional<std::string> c;
        if (!custom.isEmpty())
            c = custom.toStdString();
        auto e = choose_entry(*r.manifest, candidate_keys(updater_for(k, c)), c.has_value());
        if (expect.endsWith(QStringLiteral(".example"))) {
            QVERIFY(e.ok());
            QCOMPARE(QString::fromStdString(e->url), QStringLiteral("https://%1/a").arg(expect));
        } else {
            QVERIFY(!e.ok());
            QCOMPARE(QString::fromStdString(e.error().text), expect);
        }
    }

    void expansion_data() {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("expect");
        QTest::addRow("no variables") << "https://updates.example/latest.json"
                                      << "0.3.2"
                                      << "https://updates.example/latest.json";
        QTest::addRow("query keeps braces")
            << "https://u.example/latest.json?v={{current_version}}&t={{target}}"
            << "1.0.0+1"
            << "https://u.example/latest.json?v=1.0.0%2B1&t=windows";
        QTest::addRow("path percent-encoded")
            << "https://u.example/{{target}}/{{arch}}/{{current_version}}"
            << "1.0.0+1"
            << "https://u.example/windows/x86_64/1.0.0%2B1";
        QTest::addRow("bundle type") << "https://u.example/{{bundle_type}}.json?b={{bundle_type}}"
                                     << "0.3.2"
                                     << "https://u.example/nsis.json?b=nsis";
        QTest::addRow("normalised first") << "HTTPS://U.EXAMPLE:443/a/../{{arch}}"
                                          << "0.3.2"
                                          << "https://u.example/x86_64";
        QTest::addRow("pre-release untouched") << "https://u.example/?v={{current_version}}"
                                               << "1.0.0-rc.1"
                                               << "https://u.example/?v=1.0.0-rc.1";
    }
    void expansion() {
        QFETCH(QString, endpoint);
        QFETCH(QString, version);
        QFETCH(QString, expect);
        auto r =
            expand_endpoint(endpoint.toStdString(),
                            EndpointValues{version.toStdString(), "windows", "x86_64", "nsis"});
        QVERIFY2(r.ok(), r.ok() ? "" : r.error().text.c_str());
        QCOMPARE(QString::fromStdString(*r), expect);
    }

    void expansion_unknown_bundle_and_encoding() {
        QCOMPARE(QString::fromStdString(encode_version("1.0.0+a\x7f\xc3\xa9")),
                 QStringLiteral("1.0.0%2Ba%7F%C3%A9"));
        auto r = expand_endpoint("https://u.example/{{bundle_type}}",
                                 EndpointValues{"0.3.2", "linux", "x86_64", "unknown"});
        QVERIFY(r.ok());
        QCOMPARE(QString::fromStdString(*r), QStringLiteral("https://u.example/unknown"));
    }

    void expansion_invalid_url() {
        auto r = expand_endpoint("not a url", EndpointValues{"0.3.2", "windows", "x86_64", "nsis"});
        QVERIFY(!r.ok());
        QVERIFY(!r.error().text.empty());
    }

    void settings_defaults() {
        auto s = parse_updater_settings(json{{"pubkey", "k"}});
        QVERIFY(s.ok());
        QVERIFY(s->endpoints.empty());
        QVERIFY(s->install_mode == InstallMode::Passive);
        QVERIFY(!s->allow_downgrades && !s->require_signed_version &&
                !s->dangerous_accept_invalid_certs && !s->dangerous_accept_invalid_hostnames &&
                !s->dangerous_insecure_transport_protocol);
    }

    void settings_aliases_data() {
        QTest::addColumn<QString>("key");
        for (const char* k :
             {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
              "dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
              "dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
              "requireSignedVersion", "require-signed-version", "allowDowngrades",
              "allow-downgrades"})
            QTest::addRow("%s", k) << QString::fromLatin1(k);
    }
    void settings_aliases() {
        QFETCH(QString, key);
        auto s = parse_updater_settings(json{{"pubkey", "k"}, {key.toStdString(), true}});
        QVERIFY(s.ok());
        const int set = int(s->dangerous_insecure_transport_protocol) +
                        int(s->dangerous_accept_invalid_certs) +
                        int(s->dangerous_accept_invalid_hostnames) +
                        int(s->require_signed_version) + int(s->allow_downgrades);
        QCOMPARE(set, 1);
    }

    void settings_errors_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("text");
        QTest::addRow("no pubkey")
            << QString::fromStdString(J("{'endpoints':['https://u.example/latest.json']}"))
            << "missing field `pubkey`";
        QTest::addRow("http endpoint")
            << QString::fromStdString(
                   J("{'pubkey':'k','endpoints':['http://u.example/latest.json']}"))
            << "The configured updater endpoint must use a secure protocol like `https`.";
        QTest::addRow("bad mode") << QString::fromStdString(
                                         J("{'pubkey':'k','windows':{'installMode':'loud'}}"))
                                  << "";
        QTest::addRow("flag not boolean")
            << QString::fromStdString(J("{'pubkey':'k','allowDowngrades':'yes'}")) << "";
        QTest::addRow("endpoint not URL")
            << QString::fromStdString(J("{'pubkey':'k','endpoints':['no url']}")) << "";
    }
    void settings_errors() {
        QFETCH(QString, section);
        QFETCH(QString, text);
        auto s = parse_updater_settings(json::parse(section.toStdString()));
        QVERIFY(!s.ok());
        if (!text.isEmpty())
            QVERIFY2(s.error().text.find(text.toStdString()) != std::string::npos,
                     s.error().text.c_str());
    }

    void insecure_endpoint_allowed_by_flag() {
        auto s = parse_updater_settings(
            json{{"pubkey", "k"},
                 {"endpoints", {"http://127.0.0.1:1/latest.json"}},
                 {"dangerousInsecureTransportProtocol", true},
                 {"windows", {{"installMode", "quiet"}, {"installerArgs", {"/D=x"}}}}});
        QVERIFY(s.ok());
        QVERIFY(s->install_mode == InstallMode::Quiet);
        QCOMPARE(s->installer_args.size(), std::size_t{1});
    }

    void shell_settings_from_build() {
        auto s = shell_updater_settings();
        QVERIFY2(s.ok(), s.ok() ? "" : s.error().text.c_str());
        QCOMPARE(s->endpoints.size(), std::size_t{1});
        QVERIFY(s->endpoints[0].rfind("https://", 0) == 0);
        QVERIFY(s->endpoints[0].size() > 12 &&
                s->endpoints[0].substr(s->endpoints[0].size() - 12) == "/latest.json");
        QCOMPARE(s->pubkey.size(), std::size_t{152});
        QVERIFY(s->next_pubkey.empty());
        QVERIFY(s->install_mode == InstallMode::Passive);
        // A signature that does not name its version is not enough for the shell itself.
        QVERIFY(s->require_signed_version);
    }

    void next_key_setting() {
        auto s = parse_updater_settings(json{{"pubkey", "k1"}, {"nextPubkey", "k2"}});
        QVERIFY(s.ok());
        QCOMPARE(release_keys(*s), (std::vector<std::string>{"k1", "k2"}));
        QCOMPARE(release_keys(*parse_updater_settings(json{{"pubkey", "k1"}})),
                 (std::vector<std::string>{"k1"}));
        QVERIFY(!parse_updater_settings(json{{"pubkey", "k1"}, {"nextPubkey", 2}}).ok());
    }

    // Size and nesting are judged on the raw text, before the JSON reader builds anything.
    void bounds_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: a manifest
        const QByteArray head = "{\"version\":\"0.4.0\",\"url\":\"https://u.example/a\","
                                "\"signature\":\"s\",\"x\":";
        auto padded = [&](std::size_t size) -> QByteArray {
            QByteArray b = head + "0}";
            return b + QByteArray(static_cast<qsizetype>(size) - b.size(), ' ');
        };
        auto nested = [&](std::size_t depth) -> QByteArray { // the root object is the first level
            return head + QByteArray(static_cast<qsizetype>(depth - 1), '[') +
                   QByteArray(static_cast<qsizetype>(depth - 1), ']') + "}";
        };
        const QString large = QString::fromStdString(manifest_too_large_text());
        const QString deep = QString::fromStdString(manifest_too_deep_text());
        QTest::addRow("at the size bound") << padded(kMaxManifestBytes) << "";
        QTest::addRow("one byte over") << padded(kMaxManifestBytes + 1) << large;
        QTest::addRow("at the depth bound") << nested(kMaxManifestDepth) << "";
        QTest::addRow("one level deeper") << nested(kMaxManifestDepth + 1) << deep;
        QTest::addRow("deep and unbalanced") << head + QByteArray(500000, '[') << deep;
        QTest::addRow("brackets inside strings")
            << head + "\"" + QByteArray(1000, '[') + "\\\"{{\"}" << QString();
    }
    void bounds() {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        auto r = read_release_manifest(std::string_view(body.constData(), body.size()));
        if (error.isEmpty()) {
            QVERIFY2(r.manifest, r.error ? r.error->text.c_str() : "");
            return;
        }
        QVERIFY(!r.manifest && r.error);
        QVERIFY(r.error->not_json); // like a body that cannot be read: the check ends
        QCOMPARE(QString::fromStdString(r.error->text), error);
    }

    void build_rules() {
        UpdaterSettings s;
        s.pubkey = "k";
        BuildInputs in;
        in.executable_path = std::filesystem::path("/opt/ruvia/ruvia-desktop");
        auto none = build_updater(s, in);
        QVERIFY(!none.ok());
        QCOMPARE(QString::fromStdString(none.error().text),
                 QStringLiteral("Updater does not have any endpoints set."));
        s.endpoints = {"https://u.example/latest.json"};
        in.executable_path = std::filesystem::path("ruvia-desktop");
        auto nodir = build_updater(s, in);
        QVERIFY(!nodir.ok());
        QCOMPARE(QString::fromStdString(nodir.error().text),
                 QStringLiteral("Failed to determine updater package extract path."));
        in.executable_path = std::filesystem::path("/opt/ruvia/ruvia-desktop");
        in.arch_name = "mips";
        QVERIFY(!build_updater(s, in).ok());
    }
};

QTEST_GUILESS_MAIN(ManifestTest)
#include "ManifestTest.moc"
