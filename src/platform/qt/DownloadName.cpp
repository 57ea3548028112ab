#include "platform/qt/DownloadName.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace ruvia::platform {

namespace {

// Windows counts a name in UTF-16 units (255 at most), Linux file systems in bytes of UTF-8, the
// encoding Qt writes names in there (255 at most). 200 units leave room for " (n)" on Windows;
// the byte bound is checked with the suffix included and leaves room for the suffix the engine
// gives the file until it is complete (".download" in Qt's, ".crdownload" in Chromium's).
constexpr qsizetype kMaxNameUnits = 200;
constexpr qsizetype kMaxNameBytes = 255 - 11;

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

// Windows takes these digits after COM and LPT: 0 to 9 and the superscripts ¹ ² ³.
bool is_device_digit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QChar(0x00B9) ||
           c == QChar(0x00B2) || c == QChar(0x00B3);
}

bool is_device_name(const QString& name) {
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList plain = {QStringLiteral("CON"),    QStringLiteral("PRN"),
                                      QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                      QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (plain.contains(base)) {
        return true;
    }
    return base.size() == 4 &&
           (base.startsWith(QStringLiteral("COM")) || base.startsWith(QStringLiteral("LPT"))) &&
           is_device_digit(base.at(3));
}

bool fits(const QString& name) {
    return name.size() <= kMaxNameUnits && name.toUtf8().size() <= kMaxNameBytes;
}

// stem + tail, the stem cut where a character as the user sees it ends (never inside a
// surrogate pair or before a combining mark) so that the whole fits.
QString fitted(const QString& stem, const QString& tail) {
    if (fits(stem + tail)) {
        return stem + tail;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, stem);
    qsizetype keep = 0;
    for (qsizetype at = graphemes.toNextBoundary(); at > 0 && fits(stem.left(at) + tail);
         at = graphemes.toNextBoundary()) {
        keep = at;
    }
    return stem.left(keep) + tail;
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
    if (fits(name)) {
        return name;
    }
    auto [stem, extension] = split_extension(name);
    if (extension.size() > 16) {
        extension.clear();
        stem = name;
    }
    return fitted(stem, extension);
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
        candidate = dir.filePath(fitted(stem, QStringLiteral(" (%1)").arg(n) + extension));
    }
    return candidate;
}

} // namespace ruvia::platform
