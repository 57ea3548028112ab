// The single instance against real processes: copies started at the same moment, hand-over of
// arguments and working directory, a primary that does not answer, and one that died.

#include "platform/qt/Facilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>

using namespace ruvia::platform;

namespace {

// One copy of the child program, with everything it printed.
class Child final {
  public:
    Child(const QString& runtime_dir, const QString& mode, const QString& key,
          const QStringList& args, const QString& cwd = QDir::tempPath()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir);
        process_.setProcessEnvironment(env);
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
    void start() { process_.start(QStringLiteral(RUVIA_SINGLE_INSTANCE_CHILD), arguments_); }
    QStringList lines() const { return output_.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    /// "primary", "secondary" or empty while it has not decided yet.
    QString role() const { return lines().isEmpty() ? QString() : lines().constFirst(); }
    QProcess& process() { return process_; }
    /// Waits for the copy to end (true at once when it already has).
    bool finished(int timeout_ms = 10000) {
        return process_.state() == QProcess::NotRunning || process_.waitForFinished(timeout_ms);
    }

  private:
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
