#pragma once
// Helpers of the update tests: running the real release tools (minisign, openssl, python's
// zipfile) in a throwaway folder.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>

namespace update_test {

struct Run {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

inline Run run(const QString& program, const QStringList& args, const QString& dir = {},
               const QByteArray& input = {}) {
    QProcess p;
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    p.waitForStarted();
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

inline QByteArray read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline bool write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline std::string to_std(const QByteArray& b) {
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

/// A minisign key pair without a password in dir: returns the pubkey setting (base64 of the
/// public-key file); the secret key is dir/<name>.key.
inline std::string make_minisign_key(const QString& dir, const QString& name) {
    Run r = run(QStringLiteral("minisign"),
                {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-f"),
                 QStringLiteral("-p"), dir + QLatin1Char('/') + name + QStringLiteral(".pub"),
                 QStringLiteral("-s"), dir + QLatin1Char('/') + name + QStringLiteral(".key")});
    if (r.exit_code != 0)
        return {};
    return to_std(read_file(dir + QLatin1Char('/') + name + QStringLiteral(".pub")).toBase64());
}

/// Signs file with the key; legacy for the "Ed" form. Returns the signature setting (base64
/// of the .minisig file), or "" when minisign failed.
inline std::string minisign_sign(const QString& dir, const QString& key_name, const QString& file,
                                 const QString& trusted_comment, bool legacy = false) {
    const QString sig = file + QStringLiteral(".minisig");
    QFile::remove(sig);
    QStringList args{QStringLiteral("-S"),
                     QStringLiteral("-s"),
                     dir + QLatin1Char('/') + key_name + QStringLiteral(".key"),
                     QStringLiteral("-m"),
                     file,
                     QStringLiteral("-x"),
                     sig,
                     QStringLiteral("-t"),
                     trusted_comment};
    if (legacy)
        args << QStringLiteral("-l");
    Run r = run(QStringLiteral("minisign"), args);
    if (r.exit_code != 0)
        return {};
    return to_std(read_file(sig).toBase64());
}

/// A ZIP archive made by python's zipfile: entries "name" → content; a name starting with
/// "link:" becomes a symbolic link named after the colon that points at the content.
inline QByteArray make_zip(const QString& dir, const QList<QPair<QString, QByteArray>>& entries) {
    QString script = QStringLiteral("import sys, zipfile, base64, stat\n"
                                    "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                    "args = sys.argv[2:]\n"
                                    "for i in range(0, len(args), 2):\n"
                                    "    name, data = args[i], base64.b64decode(args[i + 1])\n"
                                    "    if name.startswith('link:'):\n"
                                    "        info = zipfile.ZipInfo(name[5:])\n"
                                    "        info.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
                                    "        info.create_system = 3\n"
                                    "        z.writestr(info, data)\n"
                                    "    else:\n"
                                    "        z.writestr(name, data)\n"
                                    "z.close()\n");
    const QString out = dir + QStringLiteral("/archive.zip");
    QFile::remove(out);
    QStringList args{QStringLiteral("-c"), script, out};
    for (const auto& [name, data] : entries)
        args << name << QString::fromLatin1(data.toBase64());
    Run r = run(QStringLiteral("/usr/bin/python3"), args);
    if (r.exit_code != 0)
        return {};
    return read_file(out);
}

/// The smallest file that passes for an NSIS installer: an MZ stub pointing at a PE header,
/// and NSIS's first header (flags, 0xDEADBEEF, "NullsoftInst") at offset 512; then payload.
inline QByteArray nsis_installer(const QByteArray& payload = {}) {
    QByteArray b(512, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    b[0x3C] = 0x40;
    b.replace(0x40, 4, QByteArray("PE\0\0", 4));
    b += QByteArray(4, '\0') + QByteArray::fromHex("EFBEADDE") + "NullsoftInst";
    return b + payload;
}

/// The start of an AppImage (type 2) for machine (62: x86-64), then payload.
inline QByteArray appimage_file(const QByteArray& payload = {}, int machine = 62) {
    QByteArray b(64, '\0');
    b.replace(0, 4,
              "\x7F"
              "ELF");
    b[4] = 2; // 64-bit
    b[5] = 1; // little-endian
    b[6] = 1;
    b[8] = 'A';
    b[9] = 'I';
    b[10] = 2;
    b[16] = 2; // executable
    b[18] = static_cast<char>(machine & 0xFF);
    b[19] = static_cast<char>(machine >> 8);
    return b + payload;
}

} // namespace update_test
