// The log file IT reads: every line of standard error arrives in it, whole, after the time and
// the process number; it stays within its bound with one previous part; two processes writing
// and moving it at once leave only whole lines; and no line carries an address's secrets.

#include "core/Log.h"
#include "platform/LogFile.h"
#include "shell/StderrCapture.h"
#include "support/HostileFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace ruvia;
using namespace ruvia::platform;

namespace {

constexpr char writer_option[] = "--write-log-lines";

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> lines_of(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

const QRegularExpression& file_line() {
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ \\d+ (.*)$"));
    return pattern;
}

} // namespace

class TestLogFile final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void lines_of_standard_error_arrive_whole() {
        QTemporaryDir dir;
        LogFile file(dir.filePath(QStringLiteral("registo.log")).toStdString(), 1 << 20);
        {
            ruvia::test::StderrCapture quiet; // keeps the lines out of the test output
            copy_log_lines_to([&file](std::string_view line) { file.append(line); });
            log_line("certificado recusado para app.example:443");
            log_plain_line("erro ao arrancar o RUVIA: sem ecrã");
            copy_log_lines_to({});
            log_line("depois de parar a cópia");
        }
        const QList<QByteArray> lines =
            lines_of(read_all(dir.filePath(QStringLiteral("registo.log"))));
        QCOMPARE(lines.size(), 2);
        QStringList texts;
        for (const QByteArray& line : lines) {
            const auto match = file_line().match(QString::fromUtf8(line));
            QVERIFY2(match.hasMatch(), line.constData());
            texts << match.captured(1);
        }
        QCOMPARE(texts,
                 (QStringList{QStringLiteral("RUVIA: certificado recusado para app.example:443"),
                              QStringLiteral("erro ao arrancar o RUVIA: sem ecrã")}));
        const QByteArray pid = " " + QByteArray::number(qint64(::getpid())) + " RUVIA: ";
        QVERIFY(lines.first().contains(pid));
    }

    void time_and_process_come_first() {
        using namespace std::chrono;
        const auto when =
            sys_days{year{2027} / 1 / 3} + hours{9} + minutes{5} + seconds{7} + milliseconds{900};
        QCOMPARE(log_file_line("RUVIA: x\n", when, 4242),
                 std::string("2027-01-03T09:05:07Z 4242 RUVIA: x\n"));
    }

    // The file moves aside before a line would take it past the bound; the previous part is
    // replaced, so at most two parts are kept, and no line is ever cut.
    void bound_holds_with_one_previous_part() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("registo.log"));
        constexpr int bound = 1000;
        LogFile file(path.toStdString(), bound);
        for (int n = 0; n < 200; ++n)
            file.append("RUVIA: linha " + std::to_string(n) + "\n");
        const QByteArray current = read_all(path);
        const QByteArray previous = read_all(path + QStringLiteral(".1"));
        QVERIFY(current.size() <= bound);
        QVERIFY(previous.size() <= bound);
        QVERIFY(previous.size() > bound - 60); // filled before it moved
        QVERIFY(!QFile::exists(path + QStringLiteral(".1.1")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
        // The newest lines, in order and whole, across the two parts.
        const QList<QByteArray> lines = lines_of(previous) + lines_of(current);
        QVERIFY(current.endsWith('\n') && previous.endsWith('\n'));
        QVERIFY(lines.last().endsWith("RUVIA: linha 199"));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray expected =
                "RUVIA: linha " + QByteArray::number(200 - lines.size() + i);
            QVERIFY2(lines[i].endsWith(QByteArray(" " + expected)), lines[i].constData());
        }
    }

    // A second start writes its lines while the first one goes on: both append to the same
    // file and each moves it aside in turn; every line stays whole, the bound holds, and what
    // the two parts keep has no gap.
    void two_processes_do_not_corrupt_it() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("registo.log"));
        const QString stop = dir.filePath(QStringLiteral("parar"));
        constexpr int bound = 4096;
        std::vector<std::unique_ptr<QProcess>> writers;
        for (const char* tag : {"primeiro", "segundo"}) {
            auto writer = std::make_unique<QProcess>();
            writer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer->start(QCoreApplication::applicationFilePath(),
                          {QString::fromLatin1(writer_option), path, QString::number(bound),
                           QString::fromLatin1(tag), stop});
            writers.push_back(std::move(writer));
        }
        for (auto& writer : writers)
            QVERIFY(writer->waitForStarted(10000));
        // Both write until told to stop, so that they overlap to the end.
        QTRY_VERIFY_WITH_TIMEOUT(QFile(path + QStringLiteral(".1")).size() > 0, 10000);
        QTest::qWait(300);
        QFile(stop).open(QIODevice::WriteOnly);
        QMap<QString, int> written;
        for (std::size_t i = 0; i < writers.size(); ++i) {
            QVERIFY(writers[i]->waitForFinished(30000));
            QCOMPARE(writers[i]->exitCode(), 0);
            written[QString::fromLatin1(i == 0 ? "primeiro" : "segundo")] =
                writers[i]->readAllStandardOutput().trimmed().toInt();
        }
        const QByteArray current = read_all(path);
        const QByteArray previous = read_all(path + QStringLiteral(".1"));
        QVERIFY(current.size() <= bound);
        QVERIFY(previous.size() <= bound);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3); // the two parts, "parar"
        static const QRegularExpression whole(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ \\d+ RUVIA: "
                           "(primeiro|segundo) (\\d+) x{40}$"));
        QMap<QString, int> last;
        for (const QByteArray& text : {previous, current}) {
            QVERIFY(text.endsWith('\n'));
            for (const QByteArray& line : lines_of(text)) {
                const auto match = whole.match(QString::fromLatin1(line));
                QVERIFY2(match.hasMatch(), line.constData());
                const int n = match.captured(2).toInt();
                if (last.contains(match.captured(1)))
                    QVERIFY2(n == last[match.captured(1)] + 1, line.constData());
                last[match.captured(1)] = n;
            }
        }
        // Each writer's newest line is kept (both wrote until the end).
        QCOMPARE(last.value(QStringLiteral("primeiro"), -1),
                 written[QStringLiteral("primeiro")] - 1);
        QCOMPARE(last.value(QStringLiteral("segundo"), -1), written[QStringLiteral("segundo")] - 1);
    }

    // A named pipe in the file's place (a sync tool's leftover, a local tamper) is not waited
    // on; the lines still reach standard error.
    void named_pipe_in_its_place_holds_up_nothing() {
        QTemporaryDir dir;
        const std::filesystem::path path =
            dir.filePath(QStringLiteral("registo.log")).toStdString();
        QVERIFY(ruvia::test::make_hostile_file(path, "pipe", 0));
        ruvia::test::PipeUnblocker unblocker(path, std::chrono::seconds(5));
        LogFile log(path, 1024);
        log.append("RUVIA: uma linha\n");
        log.append("RUVIA: outra linha\n");
        QVERIFY2(!unblocker.fired(), "the line waited on the pipe");
    }

    void addresses_lose_their_secrets_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::addRow("plain") << QStringLiteral("https://app.example/feed")
                               << QStringLiteral("https://app.example/feed");
        QTest::addRow("query and fragment")
            << QStringLiteral("https://app.example/reset?token=S3CR3T&u=ana#frag")
            << QStringLiteral("https://app.example/reset");
        QTest::addRow("user and password") << QStringLiteral("https://ana:pa55@app.example:8443/x")
                                           << QStringLiteral("https://app.example:8443/x");
        QTest::addRow("mail address") << QStringLiteral("mailto:ana@example.org?subject=Oi")
                                      << QStringLiteral("mailto:ana@example.org");
        QTest::addRow("phone") << QStringLiteral("tel:+351210000000")
                               << QStringLiteral("tel:+351210000000");
        QTest::addRow("not a URL")
            << QStringLiteral("no scheme here") << QStringLiteral("(endereço inválido)");
    }
    void addresses_lose_their_secrets() {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QCOMPARE(QString::fromStdString(url_for_log(url.toStdString())), shown);
    }
};

int main(int argc, char** argv) {
    // One of the writers of two_processes_do_not_corrupt_it: path, bound, tag, stop file.
    // Writes until the stop file exists and prints how many lines it wrote.
    if (argc == 6 && std::string(argv[1]) == writer_option) {
        LogFile file(argv[2], std::stoull(argv[3]));
        const std::string tag = argv[4];
        const std::filesystem::path stop = argv[5];
        int n = 0;
        // The stop file is looked for before every line: once it is there, neither writer adds
        // more than the line it is on, so the other's newest lines cannot be moved out of both
        // parts after it stopped.
        while (!std::filesystem::exists(stop)) {
            file.append("RUVIA: " + tag + " " + std::to_string(n) + " " + std::string(40, 'x') +
                        "\n");
            ++n;
        }
        std::printf("%d\n", n);
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestLogFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestLogFile.moc"
