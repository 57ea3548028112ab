#include "support/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace ruvia::test {

bool run_tool(const QString& program, const QStringList& args, QString* error,
              const QString& working_dir) {
    QProcess p;
    if (!working_dir.isEmpty()) {
        p.setWorkingDirectory(working_dir);
    }
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        *error = program + QStringLiteral(": ") + p.errorString();
        return false;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = program + QStringLiteral(" ") + args.join(QLatin1Char(' ')) +
                 QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError()) +
                 QString::fromLocal8Bit(p.readAllStandardOutput());
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(2000);
        }
        return false;
    }
    return true;
}

std::optional<TestCertificates> TestCertificates::create(const QString& dir,
                                                         const QStringList& hosts, QString* error) {
    QDir().mkpath(dir);
    const QDir d(dir);
    TestCertificates c;
    c.ca_pem = d.filePath(QStringLiteral("ca.pem"));
    c.server_pem = d.filePath(QStringLiteral("server.pem"));
    c.server_key = d.filePath(QStringLiteral("server.key"));
    const QString ca_key = d.filePath(QStringLiteral("ca.key"));
    const QString csr = d.filePath(QStringLiteral("server.csr"));
    const QString ext = d.filePath(QStringLiteral("server.ext"));

    QStringList names;
    for (const QString& h : hosts) {
        names << QStringLiteral("DNS:") + h;
    }
    names << QStringLiteral("IP:127.0.0.1");
    QFile ext_file(ext);
    if (!ext_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write ") + ext;
        return std::nullopt;
    }
    ext_file.write("basicConstraints=critical,CA:FALSE\n"
                   "keyUsage=critical,digitalSignature,keyEncipherment\n"
                   "extendedKeyUsage=serverAuth\n"
                   "subjectAltName=" +
                   names.join(QLatin1Char(',')).toUtf8() + "\n");
    ext_file.close();

    const QString openssl = QStringLiteral("openssl");
    const QStringList ec = {
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    if (!run_tool(
            openssl,
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                QStringList{QStringLiteral("-keyout"), ca_key, QStringLiteral("-out"), c.ca_pem,
                            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                            QStringLiteral("/CN=RUVIA test authority"), QStringLiteral("-addext"),
                            QStringLiteral("basicConstraints=critical,CA:TRUE"),
                            QStringLiteral("-addext"),
                            QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
            error) ||
        !run_tool(
            openssl,
            QStringList{QStringLiteral("req")} + ec +
                QStringList{QStringLiteral("-keyout"), c.server_key, QStringLiteral("-out"), csr,
                            QStringLiteral("-subj"),
                            QStringLiteral("/CN=") + hosts.value(0, QStringLiteral("localhost"))},
            error) ||
        !run_tool(openssl,
                  {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr,
                   QStringLiteral("-CA"), c.ca_pem, QStringLiteral("-CAkey"), ca_key,
                   QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), c.server_pem,
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), ext},
                  error, dir)) {
        return std::nullopt;
    }
    return c;
}

std::optional<TestCertificates> TestCertificates::existing(const QString& ca_pem,
                                                           const QString& server_pem,
                                                           const QString& server_key) {
    if (!QFile::exists(ca_pem) || !QFile::exists(server_pem) || !QFile::exists(server_key)) {
        return std::nullopt;
    }
    return TestCertificates{ca_pem, server_pem, server_key};
}

namespace {
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

QSslCertificate TestCertificates::ca_certificate() const {
    return QSslCertificate(read_all(ca_pem), QSsl::Pem);
}

QSslCertificate TestCertificates::server_certificate() const {
    return QSslCertificate(read_all(server_pem), QSsl::Pem);
}

QSslKey TestCertificates::server_private_key() const {
    return QSslKey(read_all(server_key), QSsl::Ec, QSsl::Pem);
}

bool TestCertificates::trust_in_nss(const QString& home, QString* error) const {
    const QString db_dir = home + QStringLiteral("/.pki/nssdb");
    QDir().mkpath(db_dir);
    const QString db = QStringLiteral("sql:") + db_dir;
    if (!QFile::exists(db_dir + QStringLiteral("/cert9.db")) &&
        !run_tool(
            QStringLiteral("certutil"),
            {QStringLiteral("-N"), QStringLiteral("-d"), db, QStringLiteral("--empty-password")},
            error)) {
        return false;
    }
    return run_tool(QStringLiteral("certutil"),
                    {QStringLiteral("-A"), QStringLiteral("-d"), db, QStringLiteral("-n"),
                     QStringLiteral("ruvia-test-ca"), QStringLiteral("-t"), QStringLiteral("C,,"),
                     QStringLiteral("-i"), ca_pem},
                    error);
}

QSslCertificate TestCertificates::add_client_certificate_to_nss(const QString& home,
                                                                const QString& common_name,
                                                                QString* error) const {
    const QDir d = QFileInfo(ca_pem).dir();
    const QString ca_key = d.filePath(QStringLiteral("ca.key"));
    const QString base =
        d.filePath(QStringLiteral("client-") + QString::number(qHash(common_name), 16));
    const QString key = base + QStringLiteral(".key");
    const QString csr = base + QStringLiteral(".csr");
    const QString pem = base + QStringLiteral(".pem");
    const QString p12 = base + QStringLiteral(".p12");
    const QString ext = base + QStringLiteral(".ext");
    QFile ext_file(ext);
    if (!ext_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write ") + ext;
        return QSslCertificate();
    }
    ext_file.write("basicConstraints=critical,CA:FALSE\n"
                   "keyUsage=critical,digitalSignature\n"
                   "extendedKeyUsage=clientAuth\n");
    ext_file.close();
    const QString openssl = QStringLiteral("openssl");
    const QString password = QStringLiteral("teste");
    const QString db = QStringLiteral("sql:") + home + QStringLiteral("/.pki/nssdb");
    if (!run_tool(openssl,
                  {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"),
                   csr, QStringLiteral("-subj"), QStringLiteral("/O=RUVIA test/CN=") + common_name},
                  error) ||
        !run_tool(openssl,
                  {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr,
                   QStringLiteral("-CA"), ca_pem, QStringLiteral("-CAkey"), ca_key,
                   QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), pem,
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), ext},
                  error, d.path()) ||
        !run_tool(openssl,
                  {QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-in"), pem,
                   QStringLiteral("-inkey"), key, QStringLiteral("-name"), common_name,
                   QStringLiteral("-out"), p12, QStringLiteral("-passout"),
                   QStringLiteral("pass:") + password},
                  error) ||
        !run_tool(QStringLiteral("pk12util"),
                  {QStringLiteral("-i"), p12, QStringLiteral("-d"), db, QStringLiteral("-W"),
                   password, QStringLiteral("-K"), QString()},
                  error)) {
        return QSslCertificate();
    }
    return QSslCertificate(read_all(pem), QSsl::Pem);
}

} // namespace ruvia::test
