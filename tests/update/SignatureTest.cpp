// The base64 decoder and minisign verification, against keys and signatures made by the
// minisign tool at test time.
#include "update/Base64.h"
#include "update/Minisign.h"
#include "update/UpdateTestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace ruvia::update;

class SignatureTest final : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString file_;
    std::string data_;
    std::string key_, other_key_, next_key_;

    QString path(const char* name) const {
        return dir_.path() + QLatin1Char('/') + QLatin1String(name);
    }
    std::string sign(const QString& comment, bool legacy = false, const char* key = "release") {
        return update_test::minisign_sign(dir_.path(), QLatin1String(key), file_, comment, legacy);
    }

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        key_ = update_test::make_minisign_key(dir_.path(), QStringLiteral("release"));
        other_key_ = update_test::make_minisign_key(dir_.path(), QStringLiteral("other"));
        next_key_ = update_test::make_minisign_key(dir_.path(), QStringLiteral("next"));
        QVERIFY2(!key_.empty() && !other_key_.empty() && !next_key_.empty(), "minisign -G failed");
        file_ = path("installer.exe");
        QByteArray content("MZ");
        for (int i = 0; i < 5000; ++i)
            content += QByteArray::number(i) + ' ';
        QVERIFY(update_test::write_file(file_, content));
        data_ = update_test::to_std(content);
    }

    void base64_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::addRow("empty") << "" << QByteArray() << "";
        QTest::addRow("full group") << "TWFu" << QByteArray("Man") << "";
        QTest::addRow("one pad") << "TWE=" << QByteArray("Ma") << "";
        QTest::addRow("two pads") << "TQ==" << QByteArray("M") << "";
        QTest::addRow("plus and slash") << "+/+/" << QByteArray::fromHex("fbffbf") << "";
        QTest::addRow("invalid symbol") << "TW-u" << QByteArray() << "Invalid symbol 45, offset 2.";
        QTest::addRow("url alphabet refused")
            << "TW_u" << QByteArray() << "Invalid symbol 95, offset 2.";
        QTest::addRow("pad inside") << "TQ==TWFu" << QByteArray() << "Invalid symbol 61, offset 2.";
        QTest::addRow("invalid length") << "TWFuT" << QByteArray() << "Invalid input length.";
        QTest::addRow("missing padding") << "TWE" << QByteArray() << "Invalid padding";
        QTest::addRow("too much padding") << "TWFu====" << QByteArray() << "Invalid padding";
        QTest::addRow("invalid last symbol")
            << "TWF=" << QByteArray() << "Invalid last symbol 70, offset 2.";
        QTest::addRow("newline") << "TWFu\n" << QByteArray() << "Invalid symbol 10, offset 4.";
    }
    void base64() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        auto r = base64_decode(text.toStdString());
        if (error.isEmpty()) {
            QVERIFY(r.ok());
            QCOMPARE(QByteArray::fromStdString(*r), bytes);
        } else {
            QVERIFY(!r.ok());
            QCOMPARE(QString::fromStdString(r.error().text), error);
        }
    }

    void verifies_data() {
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<bool>("require");
        QTest::addColumn<QString>("announced");
        QTest::addColumn<QString>("error"); // empty: verifies
        const QString needs = QStringLiteral(
            "The update signature does not specify the version it was signed for, which "
            "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
            "`requireSignedVersion`.");
        QTest::addRow("prehashed") << false << "timestamp:1" << false << "0.4.0"
                                   << "";
        QTest::addRow("legacy") << true << "timestamp:1" << false << "0.4.0"
                                << "";
        QTest::addRow("signed version matches")
            << false << "timestamp:1\tversion:0.4.0" << true << "0.4.0"
            << "";
        QTest::addRow("signed with v") << false << "version:v0.4.0" << true << "0.4.0"
                                       << "";
        QTest::addRow("signed text equal")
            << false << "version:0.4.0+build" << true << "0.4.0+build"
            << "";
        QTest::addRow("signed for another version")
            << false << "timestamp:1\tversion:0.4.0" << false << "0.4.1"
            << "The update was signed for version 0.4.0 but the update endpoint announced version "
               "0.4.1. "
               "The endpoint response may have been tampered with to force installing a different "
               "release.";
        QTest::addRow("build metadata counts") << false << "version:0.4.0+1" << false << "0.4.0+2"
                                               << "The update was signed for version 0.4.0+1 but "
                                                  "the update endpoint announced version 0.4.0+2. "
                                                  "The endpoint response may have been tampered "
                                                  "with to force installing a different release.";
        QTest::addRow("no version required") << false << "timestamp:1" << true << "0.4.0" << needs;
        QTest::addRow("version field must start it")
            << false << "myversion:0.4.0" << true << "0.4.0" << needs;
    }
    void verifies() {
        QFETCH(bool, legacy);
        QFETCH(QString, comment);
        QFETCH(bool, require);
        QFETCH(QString, announced);
        QFETCH(QString, error);
        const std::string sig = sign(comment, legacy);
        QVERIFY(!sig.empty());
        auto decoded = decode_signature(sig);
        QVERIFY(decoded.ok());
        QCOMPARE(decoded->prehashed, !legacy);
        auto s = verify_release(key_, sig, announced.toStdString(), require, data_);
        if (error.isEmpty()) {
            QVERIFY2(s.ok(), s.ok() ? "" : s.error().text.c_str());
        } else {
            QVERIFY(!s.ok());
            QCOMPARE(QString::fromStdString(s.error().text), error);
        }
    }

    // During a key rotation the build carries the current and the next key.
    void either_release_key_data() {
        QTest::addColumn<QString>("signer");
        QTest::addColumn<QString>("error"); // empty: verifies
        QTest::addRow("current key") << "release"
                                     << "";
        QTest::addRow("next key") << "next"
                                  << "";
        QTest::addRow("a third key")
            << "other"
            << "The signature was created with a different key than the one provided";
    }
    void either_release_key() {
        QFETCH(QString, signer);
        QFETCH(QString, error);
        const std::vector<std::string> keys{key_, next_key_};
        const std::string sig =
            sign(QStringLiteral("version:0.4.0"), false, signer.toLatin1().constData());
        auto s = verify_release(keys, sig, "0.4.0", true, data_);
        QCOMPARE(QString::fromStdString(s.ok() ? std::string() : s.error().text), error);
        // The key id picks the key: the other key's signature over other bytes still fails.
        if (error.isEmpty())
            QCOMPARE(
                QString::fromStdString(verify_release(keys, sig, "0.4.0", true, "x").error().text),
                QStringLiteral("The signature verification failed"));
    }

    void tampering_data() {
        QTest::addColumn<int>("what");
        QTest::addRow("data changed") << 0;
        QTest::addRow("trusted comment changed") << 1;
        QTest::addRow("global signature changed") << 2;
        QTest::addRow("signature changed") << 3;
    }
    void tampering() {
        QFETCH(int, what);
        for (bool legacy : {false, true}) {
            std::string sig = sign(QStringLiteral("version:0.4.0"), legacy);
            std::string data = data_;
            auto text = update_test::to_std(QByteArray::fromBase64(QByteArray::fromStdString(sig)));
            auto lines = QByteArray::fromStdString(text).split('\n');
            if (what == 0)
                data[100] ^= 1;
            if (what == 1)
                lines[2] = "trusted comment: version:0.4.1";
            if (what == 2 || what == 3) {
                auto raw = QByteArray::fromBase64(lines[what == 2 ? 3 : 1]);
                raw[raw.size() - 1] = static_cast<char>(raw[raw.size() - 1] ^ 1);
                lines[what == 2 ? 3 : 1] = raw.toBase64();
            }
            sig = update_test::to_std(lines.join('\n').toBase64());
            auto s = verify_release(key_, sig, "0.4.1", false, data);
            QVERIFY(!s.ok());
            QCOMPARE(QString::fromStdString(s.error().text),
                     QStringLiteral("The signature verification failed"));
        }
    }

    void other_key_is_rejected_before_ed25519() {
        const std::string sig = sign(QStringLiteral("version:0.4.0"), false, "other");
        const QString different =
            QStringLiteral("The signature was created with a different key than the one provided");
        auto s = verify_release(key_, sig, "0.4.0", false, data_);
        QVERIFY(!s.ok());
        QCOMPARE(QString::fromStdString(s.error().text), different);
        // The key id decides: with the right key id but the other key's bytes the Ed25519
        // check fails instead, and with the other key's id and any bytes the id check wins.
        auto decoded = decode_signature(sig);
        auto key = decode_public_key(key_);
        QVERIFY(decoded.ok() && key.ok());
        QCOMPARE(QString::fromStdString(verify_minisign(*key, *decoded, "").error().text),
                 different);
    }

    void malformed_data() {
        QTest::addColumn<QByteArray>("file"); // the signature file's text
        QTest::addColumn<QString>("error");
        const QByteArray sig74 = QByteArray("ED") + QByteArray(72, 'a');
        const QByteArray g64 = QByteArray(64, 'g').toBase64();
        QTest::addRow("too few lines") << QByteArray("untrusted comment: x\n") + sig74.toBase64()
                                       << "Invalid encoding in minisign data";
        QTest::addRow("short signature")
            << "c\n" + QByteArray("ED1234").toBase64() + "\ntrusted comment: t\n" + g64
            << "Invalid encoding in minisign data";
        QTest::addRow("other algorithm")
            << "c\n" + QByteArray(QByteArray("Xd") + QByteArray(72, 'a')).toBase64() +
                   "\ntrusted comment: t\n" + g64
            << "This signature algorithm is not supported by this implementation";
        QTest::addRow("no trusted comment prefix")
            << "c\n" + sig74.toBase64() + "\ncomment: t\n" + g64
            << "Invalid encoding in minisign data";
        QTest::addRow("short global")
            << "c\n" + sig74.toBase64() + "\ntrusted comment: t\n" + QByteArray(10, 'g').toBase64()
            << "Invalid encoding in minisign data";
        QTest::addRow("bad base64 inside")
            << "c\n" + sig74.toBase64().replace(5, 1, "!") + "\ntrusted comment: t\n" + g64
            << "Invalid symbol 33, offset 5.";
    }
    void malformed() {
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        auto s = verify_release(key_, update_test::to_std(file.toBase64()), "0.4.0", false, data_);
        QVERIFY(!s.ok());
        QCOMPARE(QString::fromStdString(s.error().text), error);
    }

    void not_utf8_texts() {
        const std::string bad = update_test::to_std(QByteArray("\xff\xfe\n").toBase64());
        const QString expect = QStringLiteral("The signature %1 could not be decoded, please check "
                                              "if it is a valid base64 string. ")
                                   .arg(QString::fromStdString(bad));
        auto s = verify_release(key_, bad, "0.4.0", false, data_);
        QVERIFY(!s.ok());
        QVERIFY(QString::fromStdString(s.error().text).startsWith(expect));
        auto k = verify_release(bad, sign(QStringLiteral("x")), "0.4.0", false, data_);
        QVERIFY(!k.ok());
        QVERIFY(QString::fromStdString(k.error().text).startsWith(expect));
        auto b = verify_release(key_, "not base64!", "0.4.0", false, data_);
        QCOMPARE(QString::fromStdString(b.error().text),
                 QStringLiteral("Invalid symbol 32, offset 3."));
    }

    void public_key_checks() {
        auto key = decode_public_key(key_);
        QVERIFY(key.ok());
        const std::string one_line =
            update_test::to_std(QByteArray("untrusted comment: only").toBase64());
        QCOMPARE(QString::fromStdString(decode_public_key(one_line).error().text),
                 QStringLiteral("Invalid encoding in minisign data"));
        const std::string other_tag = update_test::to_std(
            QByteArray("c\n" + QByteArray(QByteArray("Xd") + QByteArray(40, 'k')).toBase64() + "\n")
                .toBase64());
        QCOMPARE(
            QString::fromStdString(decode_public_key(other_tag).error().text),
            QStringLiteral("This signature algorithm is not supported by this implementation"));
    }

    void signed_version_field() {
        QCOMPARE(signed_version("timestamp:1\tfile:x\tversion:1.2.3"),
                 std::optional<std::string>("1.2.3"));
        QCOMPARE(signed_version("version:a\tversion:b"), std::optional<std::string>("a"));
        QVERIFY(!signed_version("timestamp:1 version:1.2.3"));
    }
};

QTEST_GUILESS_MAIN(SignatureTest)
#include "SignatureTest.moc"
