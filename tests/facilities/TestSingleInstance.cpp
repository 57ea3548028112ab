// The single instance against real processes: copies started at the same moment, hand-over of
// arguments and working directory, a primary that does not answer, and one that died.

#include "platform/qt/Facilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace ruvia::platform;

namespace {

// One copy of the child program, with everything it printed.
class Child final {
  public:
    Child(const QString& runtime_dir, const QString& mode, const QString& key,
          const QStringList& args, const QString& cwd = QDir::tempPath()) {
        env_ = QProcessEnvironment::systemEnvironment();
        if (runtime_dir.isEmpty()) {
            env_.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        } else {
            env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir);
        }
        process_.setWorkingDirectory(cwd);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            output_ += QString::fromUtf8(process_.readAllStandardOutput());
        });
        arguments_ = QStringList{mode, key} + args;
    }
    ~Child() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    void set_env(const QString& name, const QString& value) { env_.insert(name, value); }
    void start() {
        process_.setProcessEnvironment(env_);
        process_.start(QStringLiteral(RUVIA_SINGLE_INSTANCE_CHILD), arguments_);
    }
    QStringList lines() const { return output_.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    /// "primary", "secondary" or empty while it has not decided yet.
    QString role() const { return lines().isEmpty() ? QString() : lines().constFirst(); }
    QProcess& process() { return process_; }
    /// Waits for the copy to end, serving this process's event loop meanwhile (it may be the
    /// primary the copy talks to).
    bool finished(int timeout_ms = 10000) {
        return QTest::qWaitFor([this] { return process_.state() == QProcess::NotRunning; },
                               timeout_ms);
    }

  private:
    QProcessEnvironment env_;
    QProcess process_;
    QStringList arguments_;
    QString output_;
};

QString message_line(const QStringList& args, const QString& cwd) {
    QJsonObject message{{QStringLiteral("args"), QJsonArray::fromStringList(args)},
                        {QStringLiteral("cwd"), cwd}};
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

} // namespace

class TestSingleInstance final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(runtime_.isValid());
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
    }

    void copies_started_together_elect_one_primary() {
        for (int round = 0; round < 5; ++round) {
            const QString key = next_key();
            QTemporaryDir cwd_a;
            QTemporaryDir cwd_b;
            Child a(runtime_.path(), QStringLiteral("claim"), key, {QStringLiteral("from-a")},
                    cwd_a.path());
            Child b(runtime_.path(), QStringLiteral("claim"), key, {QStringLiteral("from-b")},
                    cwd_b.path());
            a.start();
            b.start();
            QTRY_VERIFY_WITH_TIMEOUT(!a.role().isEmpty() && !b.role().isEmpty(), 20000);
            QCOMPARE(QSet<QString>({a.role(), b.role()}),
                     QSet<QString>({QStringLiteral("primary"), QStringLiteral("secondary")}));
            Child& primary = a.role() == QStringLiteral("primary") ? a : b;
            Child& secondary = &primary == &a ? b : a;
            const QString expected = &secondary == &a
                                         ? message_line({QStringLiteral("from-a")}, cwd_a.path())
                                         : message_line({QStringLiteral("from-b")}, cwd_b.path());
            QVERIFY(secondary.finished(10000));
            QCOMPARE(secondary.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(secondary.process().exitCode(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(primary.lines().size(), 2, 10000);
            QCOMPARE(primary.lines().at(1), expected);
        }
    }

    void second_start_reaches_the_callback_on_the_claiming_thread() {
        const QString key = next_key();
        struct Received {
            std::vector<std::string> args;
            std::string cwd;
            QThread* thread = nullptr;
        };
        std::vector<Received> received;
        auto instance = make_single_instance(key.toStdString());
        QVERIFY(instance->claim({}, "/",
                                [&](const std::vector<std::string>& args, const std::string& cwd) {
                                    received.push_back({args, cwd, QThread::currentThread()});
                                }));

        QTemporaryDir base;
        const QString cwd = base.filePath(QStringLiteral("pasta com espaço"));
        QVERIFY(QDir().mkpath(cwd));
        const QStringList args{QStringLiteral("--flag"), QString(), QStringLiteral("a b \"c\""),
                               QStringLiteral("ação ✓")};
        for (int start = 0; start < 2; ++start) {
            Child second(runtime_.path(), QStringLiteral("claim"), key, args, cwd);
            second.start();
            QVERIFY(second.finished(10000));
            QCOMPARE(second.role(), QStringLiteral("secondary"));
            QCOMPARE(second.process().exitCode(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(received.size(), std::size_t(start + 1), 10000);
        }
        for (const Received& r : received) {
            QCOMPARE(r.thread, QThread::currentThread());
            QCOMPARE(r.cwd, QDir(cwd).canonicalPath().toStdString());
            std::vector<std::string> expected;
            for (const QString& arg : args) {
                expected.push_back(arg.toStdString());
            }
            QCOMPARE(r.args, expected);
        }
    }

    void distinct_keys_do_not_meet() {
        Child a(runtime_.path(), QStringLiteral("claim"), next_key(), {});
        Child b(runtime_.path(), QStringLiteral("claim"), next_key(), {});
        a.start();
        b.start();
        QTRY_COMPARE_WITH_TIMEOUT(a.role(), QStringLiteral("primary"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(b.role(), QStringLiteral("primary"), 20000);
    }

    void unreachable_primary_gives_false() {
        const QString key = next_key();
        Child hung(runtime_.path(), QStringLiteral("hang"), key, {});
        hung.start();
        QTRY_COMPARE_WITH_TIMEOUT(hung.role(), QStringLiteral("primary"), 20000);
        Child second(runtime_.path(), QStringLiteral("claim"), key, {QStringLiteral("x")});
        second.start();
        QVERIFY(second.finished(20000));
        QCOMPARE(second.role(), QStringLiteral("secondary"));
        QCOMPARE(second.process().exitCode(), 0);
    }

    void copy_that_died_leaves_no_primary_behind() {
        const QString key = next_key();
        {
            Child first(runtime_.path(), QStringLiteral("claim"), key, {});
            first.start();
            QTRY_COMPARE_WITH_TIMEOUT(first.role(), QStringLiteral("primary"), 20000);
            first.process().kill(); // SIGKILL: the socket file stays behind
            QVERIFY(first.finished(5000));
        }
        Child next(runtime_.path(), QStringLiteral("claim"), key, {});
        next.start();
        QTRY_COMPARE_WITH_TIMEOUT(next.role(), QStringLiteral("primary"), 20000);
        Child second(runtime_.path(), QStringLiteral("claim"), key, {QStringLiteral("y")});
        second.start();
        QVERIFY(second.finished(10000));
        QCOMPARE(second.role(), QStringLiteral("secondary"));
        QTRY_COMPARE_WITH_TIMEOUT(next.lines().size(), 2, 10000);
    }

    void without_runtime_dir_a_private_temp_folder_serves_data() {
        QTest::addColumn<bool>("opened_up");
        QTest::addRow("folder of our own") << false;
        QTest::addRow("folder that others may enter") << true;
    }
    void without_runtime_dir_a_private_temp_folder_serves() {
        QFETCH(bool, opened_up);
        QTemporaryDir tmp;
        const QString folder =
            tmp.filePath(QStringLiteral("ruvia-runtime-%1").arg(QString::number(getuid())));
        if (opened_up) {
            QVERIFY(QDir().mkdir(folder));
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        }
        const QString key = next_key();
        Child first(QString(), QStringLiteral("claim"), key, {});
        first.set_env(QStringLiteral("TMPDIR"), tmp.path());
        first.start();
        QTRY_COMPARE_WITH_TIMEOUT(first.role(), QStringLiteral("primary"), 20000);
        Child second(QString(), QStringLiteral("claim"), key, {});
        second.set_env(QStringLiteral("TMPDIR"), tmp.path());
        second.start();
        if (!opened_up) {
            QVERIFY(second.finished(10000));
        }
        // A folder others may enter is no place to meet: each copy then runs on its own.
        QTRY_COMPARE_WITH_TIMEOUT(
            second.role(), opened_up ? QStringLiteral("primary") : QStringLiteral("secondary"),
            10000);
        if (!opened_up) {
            QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions());
            QTRY_COMPARE_WITH_TIMEOUT(first.lines().size(), 2, 10000);
        }
    }

    void malformed_messages_are_dropped_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addRow("not JSON") << (QByteArray::fromHex("00000005") + "hello");
        QTest::addRow("args not strings")
            << (QByteArray::fromHex("00000018") + R"({"args":[1,2],"cwd":"/"})");
        QTest::addRow("length beyond the limit") << QByteArray::fromHex("7fffffff");
    }
    void malformed_messages_are_dropped() {
        QFETCH(QByteArray, message);
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        const QString key = next_key();
        int received = 0;
        auto instance = make_single_instance(key.toStdString());
        const bool primary = instance->claim(
            {}, "/", [&](const std::vector<std::string>&, const std::string&) { ++received; });
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        QVERIFY(primary);
        const QStringList sockets = QDir(runtime.path()).entryList(QDir::System);
        QCOMPARE(sockets.size(), 1);

        QLocalSocket peer;
        peer.connectToServer(runtime.filePath(sockets.constFirst()));
        QVERIFY(peer.waitForConnected(5000));
        peer.write(message);
        QVERIFY(peer.waitForBytesWritten(5000));
        QTRY_COMPARE_WITH_TIMEOUT(peer.state(), QLocalSocket::UnconnectedState, 10000);
        QCOMPARE(received, 0);

        Child second(runtime.path(), QStringLiteral("claim"), key, {});
        second.start();
        QVERIFY(second.finished(10000));
        QCOMPARE(second.role(), QStringLiteral("secondary"));
        QTRY_COMPARE_WITH_TIMEOUT(received, 1, 10000);
    }

  private:
    QString next_key() {
        return QStringLiteral("org.example.ruvia-test-%1-%2")
            .arg(QCoreApplication::applicationPid())
            .arg(++keys_);
    }

    QTemporaryDir runtime_;
    int keys_ = 0;
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "TestSingleInstance.moc"
