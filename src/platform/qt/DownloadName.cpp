#include "platform/qt/DownloadName.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace ruvia::platform {

namespace {

constexpr qsizetype kMaxNameLength = 200; // UTF-16 units; leaves room for " (n)" under 255

bool is_removed(QChar c) {
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

bool is_forbidden(QChar c) {
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    return forbidden.contains(c);
}

bool is_trimmed(QChar c) {
    return c == QLatin1Char('.') || c.isSpace();
}

bool is_device_name(const QString& name) {
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList plain = {QStringLiteral("CON"),    QStringLiteral("PRN"),
                                      QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                      QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (plain.contains(base)) {
        return true;
    }
    if (base.size() == 4 &&
        (base.startsWith(QStringLiteral("COM")) || base.startsWith(QStringLiteral("LPT")))) {
        const QChar digit = base.at(3);
        return digit >= QLatin1Char('0') && digit <= QLatin1Char('9');
    }
    return false;
}

// Splits at the last dot that is not the first character: "a.tar.gz" -> "a.tar", ".gz".
std::pair<QString, QString> split_extension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) {
        return {name, QString()};
    }
    return {name.left(dot), name.mid(dot)};
}

QString shortened(const QString& name) {
    if (name.size() <= kMaxNameLength) {
        return name;
    }
    auto [stem, extension] = split_extension(name);
    if (extension.size() > 16) {
        extension.clear();
        stem = name;
    }
    qsizetype keep = kMaxNameLength - extension.size();
    if (keep > 0 && stem.at(keep - 1).isHighSurrogate()) {
        --keep;
    }
    return stem.left(keep) + extension;
}

QString trimmed(const QString& name) {
    qsizetype begin = 0;
    while (begin < name.size() && is_trimmed(name.at(begin))) {
        ++begin;
    }
    qsizetype end = name.size();
    while (end > begin && is_trimmed(name.at(end - 1))) {
        --end;
    }
    return name.mid(begin, end - begin);
}

} // namespace

QString safe_download_name(const QString& suggested) {
    // Both separators count, whatever the system: a Windows-style path from a Linux server is
    // still a path.
    QString name = suggested;
    const qsizetype cut =
        std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0) {
        name = name.mid(cut + 1);
    }
    QString clean;
    clean.reserve(name.size());
    for (QChar c : name) {
        if (is_removed(c)) {
            continue;
        }
        clean += is_forbidden(c) ? QLatin1Char('_') : c;
    }
    // Cut to length first and trim after, so that the cut never leaves a dot or a space at
    // the end (Windows would drop it, and the saved file would differ from the name shown).
    clean = trimmed(shortened(trimmed(clean)));
    if (clean.isEmpty()) {
        return QStringLiteral("transferência");
    }
    if (is_device_name(clean)) {
        clean.prepend(QLatin1Char('_'));
    }
    return clean;
}

QString unique_download_path(const QString& folder, const QString& name,
                             const QSet<QString>& taken) {
    const QDir dir(folder);
    const auto [stem, extension] = split_extension(name);
    QString candidate = dir.filePath(name);
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink() ||
                    taken.contains(candidate);
         ++n) {
        candidate = dir.filePath(stem + QStringLiteral(" (%1)").arg(n) + extension);
    }
    return candidate;
}

} // namespace ruvia::platform
