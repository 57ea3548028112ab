// The link opener hands the URL, as one argument, to the xdg-open first on PATH.

#include "platform/qt/Facilities.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ruvia::platform;

class TestOpener final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(bin_.isValid());
        // Writes its arguments, one per line, to a file named after its process.
        QFile script(bin_.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "out=\"$(dirname \"$0\")/calls/$$\"\n"
                     "printf '%s\\n' \"$#\" \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QDir(bin_.path()).mkdir(QStringLiteral("calls")));
        const QByteArray path = bin_.path().toLocal8Bit() + ':' + qgetenv("PATH");
        qputenv("PATH", path);
    }

    void url_is_one_argument_data() {
        QTest::addColumn<QString>("url");
        QTest::addRow("https") << QStringLiteral("https://example.org/a?b=c&d=e#f");
        QTest::addRow("shell characters")
            << QStringLiteral("https://example.org/$(touch x);`id`|'\" *");
        QTest::addRow("mailto with blank")
            << QStringLiteral("mailto:a@example.org?subject=ol%C3%A1 mundo");
        QTest::addRow("non-ASCII") << QStringLiteral("https://exemplo.pt/ação");
    }
    void url_is_one_argument() {
        QFETCH(QString, url);
        QDir calls(bin_.filePath(QStringLiteral("calls")));
        for (const QString& name : calls.entryList(QDir::Files)) {
            calls.remove(name);
        }
        make_opener()->open_url(url.toStdString());
        QTRY_COMPARE_WITH_TIMEOUT(calls.entryList(QDir::Files).size(), 1, 10000);
        QFile call(calls.filePath(calls.entryList(QDir::Files).constFirst()));
        QVERIFY(call.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(call.readAll()),
                 QStringLiteral("1\n") + url + QLatin1Char('\n'));
    }

    // A local file's default handler may be to run it: file: URLs never leave the shell.
    void file_urls_are_not_handed_over() {
        QDir calls(bin_.filePath(QStringLiteral("calls")));
        for (const QString& name : calls.entryList(QDir::Files)) {
            calls.remove(name);
        }
        auto opener = make_opener();
        opener->open_url("file:///usr/bin/xterm");
        opener->open_url("FILE:///tmp/x.desktop");
        opener->open_url("https://example.org/after");
        QTRY_COMPARE_WITH_TIMEOUT(calls.entryList(QDir::Files).size(), 1, 10000);
        QFile call(calls.filePath(calls.entryList(QDir::Files).constFirst()));
        QVERIFY(call.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(call.readAll()),
                 QStringLiteral("1\nhttps://example.org/after\n"));
    }

  private:
    QTemporaryDir bin_;
};

QTEST_GUILESS_MAIN(TestOpener)
#include "TestOpener.moc"
