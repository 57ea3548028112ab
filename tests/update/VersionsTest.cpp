// Semantic versions (parsing, precedence with the build-metadata last key, the two version
// rules) and RFC 3339 date-times.
#include "update/Rfc3339.h"
#include "update/SemVer.h"
#include "update/Updater.h"

#include <QtTest>

using namespace ruvia::update;

class VersionsTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void precedence_data() {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher");
        QTest::addRow("patch") << "0.3.2"
                               << "0.3.3";
        QTest::addRow("minor beats patch") << "0.3.9"
                                           << "0.4.0";
        QTest::addRow("major numeric") << "9.0.0"
                                       << "10.0.0";
        QTest::addRow("pre-release below release") << "0.3.2-beta"
                                                   << "0.3.2";
        QTest::addRow("numeric pre identifiers by value") << "1.0.0-alpha.2"
                                                          << "1.0.0-alpha.10";
        QTest::addRow("numeric below alphanumeric") << "1.0.0-alpha.1"
                                                    << "1.0.0-alpha.beta";
        QTest::addRow("shorter pre list below") << "1.0.0-alpha"
                                                << "1.0.0-alpha.1";
        QTest::addRow("pre by bytes") << "1.0.0-Beta"
                                      << "1.0.0-alpha";
        QTest::addRow("semver.org chain") << "1.0.0-beta.11"
                                          << "1.0.0-rc.1";
        QTest::addRow("no build is lowest") << "0.3.2"
                                            << "0.3.2+1";
        QTest::addRow("build numbers by value") << "0.3.2+1"
                                                << "0.3.2+2";
        QTest::addRow("build numbers by value, long") << "0.3.2+9"
                                                      << "0.3.2+10";
        QTest::addRow("build leading zeros higher") << "0.3.2+1"
                                                    << "0.3.2+01";
        QTest::addRow("build digits below others") << "0.3.2+999"
                                                   << "0.3.2+a";
        QTest::addRow("build shorter list below") << "0.3.2+a"
                                                  << "0.3.2+a.1";
        QTest::addRow("build does not beat pre") << "1.0.0-rc.1+zzz"
                                                 << "1.0.0-rc.2";
        QTest::addRow("build does not beat patch") << "1.0.0+999"
                                                   << "1.0.1";
        QTest::addRow("huge numbers") << "1.0.0-18446744073709551616"
                                      << "1.0.0-18446744073709551617";
    }
    void precedence() {
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        auto a = SemVer::parse(lower.toStdString());
        auto b = SemVer::parse(higher.toStdString());
        QVERIFY2(a.ok(), a.ok() ? "" : a.error().text.c_str());
        QVERIFY2(b.ok(), b.ok() ? "" : b.error().text.c_str());
        QVERIFY(*a < *b);
        QVERIFY(*b > *a);
        QVERIFY(!(*a == *b));
        QVERIFY(newer_version_rule(*a, *b));
        QVERIFY(!newer_version_rule(*b, *a));
        QVERIFY(different_version_rule(*b, *a));
    }

    void same_version_is_never_offered_data() {
        QTest::addColumn<QString>("text");
        QTest::addRow("plain") << "0.3.2";
        QTest::addRow("pre and build") << "1.0.0-rc.1+build.5";
    }
    void same_version_is_never_offered() {
        QFETCH(QString, text);
        auto a = SemVer::parse(text.toStdString());
        QVERIFY(a.ok());
        QVERIFY(!newer_version_rule(*a, *a));
        QVERIFY(!different_version_rule(*a, *a));
        QCOMPARE(QString::fromStdString(a->to_string()), text);
    }

    void downgrade_rule_offers_older() {
        auto cur = SemVer::parse("0.3.2").value();
        auto old = SemVer::parse("0.3.1").value();
        QVERIFY(different_version_rule(cur, old));
        QVERIFY(!newer_version_rule(cur, old));
    }

    void invalid_versions_data() {
        QTest::addColumn<QString>("text");
        for (const char* t : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-",
                              "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3+a..b", "1.2.3-a_b",
                              " 1.2.3", "1.2.3 ", "v1.2.3", "1.2.x", "18446744073709551616.0.0"})
            QTest::addRow("%s", t) << QString::fromLatin1(t);
    }
    void invalid_versions() {
        QFETCH(QString, text);
        auto v = SemVer::parse(text.toStdString());
        QVERIFY(!v.ok());
        QVERIFY(!v.error().text.empty());
    }

    void build_leading_zeros_allowed() {
        auto v = SemVer::parse("1.2.3-rc.1+001.exp-sha.5114f85");
        QVERIFY(v.ok());
        QCOMPARE(QString::fromStdString(v->pre), QStringLiteral("rc.1"));
        QCOMPARE(QString::fromStdString(v->build), QStringLiteral("001.exp-sha.5114f85"));
    }

    void leading_v_is_stripped() {
        QCOMPARE(std::string(strip_leading_v("v0.4.0")), std::string("0.4.0"));
        QCOMPARE(std::string(strip_leading_v("vv0.4.0")), std::string("0.4.0"));
        QCOMPARE(std::string(strip_leading_v("0.4.0")), std::string("0.4.0"));
    }

    void rfc3339_valid_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("nanos");
        QTest::addRow("utc") << "2026-12-20T06:00:00Z" << 0 << 0;
        QTest::addRow("lower-case t and z") << "2026-12-20t06:00:00z" << 0 << 0;
        QTest::addRow("fraction") << "2026-12-20T06:00:00.123456789Z" << 0 << 123456789;
        QTest::addRow("short fraction") << "2026-12-20T06:00:00.5Z" << 0 << 500000000;
        QTest::addRow("long fraction truncated")
            << "2026-12-20T06:00:00.1234567891Z" << 0 << 123456789;
        QTest::addRow("positive offset") << "2026-12-20T06:00:00+01:30" << 90 << 0;
        QTest::addRow("negative offset") << "2026-12-20T06:00:00-08:00" << -480 << 0;
        QTest::addRow("leap day") << "2024-02-29T00:00:00Z" << 0 << 0;
        QTest::addRow("leap second") << "2016-12-31T23:59:60Z" << 0 << 0;
    }
    void rfc3339_valid() {
        QFETCH(QString, text);
        QFETCH(int, offset);
        QFETCH(int, nanos);
        auto d = parse_rfc3339(text.toStdString());
        QVERIFY2(d.ok(), d.ok() ? "" : d.error().text.c_str());
        QCOMPARE(d->offset_minutes, offset);
        QCOMPARE(static_cast<int>(d->nanosecond), nanos);
    }

    void rfc3339_invalid_data() {
        QTest::addColumn<QString>("text");
        for (const char* t :
             {"", "2026-12-20", "2026-12-20T06:00:00", "2026-12-20 06:00:00Z",
              "2026-13-01T00:00:00Z", "2026-00-01T00:00:00Z", "2023-02-29T00:00:00Z",
              "2026-04-31T00:00:00Z", "2026-12-20T24:00:00Z", "2026-12-20T06:60:00Z",
              "2026-12-20T06:00:61Z", "2026-12-20T06:00:00.Z", "2026-12-20T06:00:00+0100",
              "2026-12-20T06:00:00+01", "2026-12-20T06:00:00Zx", "26-12-20T06:00:00Z",
              "2026-1-20T06:00:00Z", "not a date"})
            QTest::addRow("%s", t) << QString::fromLatin1(t);
    }
    void rfc3339_invalid() {
        QFETCH(QString, text);
        auto d = parse_rfc3339(text.toStdString());
        QVERIFY(!d.ok());
        QVERIFY(!d.error().text.empty());
    }
};

QTEST_GUILESS_MAIN(VersionsTest)
#include "VersionsTest.moc"
