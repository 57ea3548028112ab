#include "platform/qt/RememberedChoices.h"

#include "core/Log.h"
#include "platform/FileRead.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

namespace ruvia::platform {

namespace {

constexpr double min_zoom = 0.25;
constexpr double max_zoom = 5.0;
constexpr std::size_t max_file_bytes = 1 << 20;

void ignored(const QString& path, const QString& why) {
    log_line("escolhas guardadas ignoradas (" + QDir::toNativeSeparators(path).toStdString() +
             "): " + why.toStdString());
}

bool known_feature(const QString& name) {
    for (PermissionKind kind : {PermissionKind::Notifications, PermissionKind::Geolocation,
                                PermissionKind::Microphone, PermissionKind::Camera,
                                PermissionKind::CameraAndMicrophone, PermissionKind::PointerLock}) {
        if (RememberedChoices::feature_name(kind) == name) {
            return true;
        }
    }
    return false;
}

} // namespace

RememberedChoices::RememberedChoices(QObject* parent, QString path)
    : QObject(parent), path_(std::move(path)) {
    setObjectName(QStringLiteral("ruvia-remembered-choices"));
    load();
}

QString RememberedChoices::origin_of(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return {};
    }
    QString origin = url.scheme().toLower() + QStringLiteral("://") + url.host().toLower();
    if (url.port() >= 0) {
        origin += QLatin1Char(':') + QString::number(url.port());
    }
    return origin;
}

QString RememberedChoices::feature_name(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::Notifications:
        return QStringLiteral("notifications");
    case PermissionKind::Geolocation:
        return QStringLiteral("geolocation");
    case PermissionKind::Microphone:
        return QStringLiteral("microphone");
    case PermissionKind::Camera:
        return QStringLiteral("camera");
    case PermissionKind::CameraAndMicrophone:
        return QStringLiteral("camera-microphone");
    case PermissionKind::PointerLock:
        return QStringLiteral("pointer-lock");
    case PermissionKind::Screen:
    case PermissionKind::ScreenAndSound:
        break; // the screen is asked for every time
    case PermissionKind::Clipboard:
    case PermissionKind::LocalFonts:
    case PermissionKind::Unknown:
        break; // never granted
    }
    return {};
}

std::optional<double> RememberedChoices::zoom(const QUrl& url) const {
    const auto it = zoom_.constFind(origin_of(url));
    return it == zoom_.constEnd() ? std::nullopt : std::optional<double>(*it);
}

void RememberedChoices::set_zoom(const QUrl& url, double factor) {
    const QString origin = origin_of(url);
    if (origin.isEmpty() || !std::isfinite(factor)) {
        return;
    }
    if (std::abs(factor - 1.0) < 0.005) {
        if (zoom_.remove(origin) == 0) {
            return;
        }
    } else {
        factor = std::clamp(factor, min_zoom, max_zoom);
        if (auto it = zoom_.constFind(origin); it != zoom_.constEnd() && *it == factor) {
            return;
        }
        zoom_.insert(origin, factor);
    }
    save();
}

std::optional<bool> RememberedChoices::permission(const QUrl& origin, PermissionKind kind) const {
    const auto site = permissions_.constFind(origin_of(origin));
    if (site == permissions_.constEnd()) {
        return std::nullopt;
    }
    const auto it = site->constFind(feature_name(kind));
    return it == site->constEnd() ? std::nullopt : std::optional<bool>(*it);
}

void RememberedChoices::set_permission(const QUrl& origin, PermissionKind kind, bool allowed) {
    const QString site = origin_of(origin);
    const QString name = feature_name(kind);
    if (site.isEmpty() || name.isEmpty() || permission(origin, kind) == allowed) {
        return;
    }
    permissions_[site].insert(name, allowed);
    save();
}

void RememberedChoices::load() {
    if (path_.isEmpty()) {
        return;
    }
    const auto bytes = read_small_regular_file(path_.toStdU16String(), max_file_bytes);
    if (!bytes) {
        ignored(path_, QString::fromStdString(bytes.error().text));
        return;
    }
    if (!*bytes) {
        return;
    }
    QJsonParseError parse_error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(**bytes), &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        ignored(path_, parse_error.errorString());
        return;
    }
    const QJsonObject root = document.object();
    const QJsonValue zoom = root.value(QStringLiteral("zoom"));
    const QJsonValue permissions = root.value(QStringLiteral("permissions"));
    if (!document.isObject() || !(zoom.isObject() || zoom.isUndefined()) ||
        !(permissions.isObject() || permissions.isUndefined())) {
        ignored(path_, QStringLiteral("conteúdo inesperado"));
        return;
    }
    // Entries that make no sense are dropped one by one; the rest still counts.
    const QJsonObject zooms = zoom.toObject();
    for (auto it = zooms.begin(); it != zooms.end(); ++it) {
        const double factor = it.value().toDouble(0.0);
        const QString origin = origin_of(QUrl(it.key()));
        if (origin == it.key() && factor >= min_zoom && factor <= max_zoom) {
            zoom_.insert(origin, factor);
        }
    }
    const QJsonObject sites = permissions.toObject();
    for (auto site = sites.begin(); site != sites.end(); ++site) {
        const QString origin = origin_of(QUrl(site.key()));
        if (origin != site.key() || !site.value().isObject()) {
            continue;
        }
        const QJsonObject answers = site.value().toObject();
        for (auto answer = answers.begin(); answer != answers.end(); ++answer) {
            if (known_feature(answer.key()) && answer.value().isBool()) {
                permissions_[origin].insert(answer.key(), answer.value().toBool());
            }
        }
    }
}

void RememberedChoices::save() const {
    if (path_.isEmpty()) {
        return;
    }
    QJsonObject zooms;
    for (auto it = zoom_.constBegin(); it != zoom_.constEnd(); ++it) {
        zooms.insert(it.key(), it.value());
    }
    QJsonObject sites;
    for (auto site = permissions_.constBegin(); site != permissions_.constEnd(); ++site) {
        QJsonObject answers;
        for (auto it = site->constBegin(); it != site->constEnd(); ++it) {
            answers.insert(it.key(), it.value());
        }
        sites.insert(site.key(), answers);
    }
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("zoom"), zooms},
                                             {QStringLiteral("permissions"), sites}})
                       .toJson(QJsonDocument::Indented)) < 0 ||
        !file.commit()) {
        log_line("escolhas não guardadas (" + QDir::toNativeSeparators(path_).toStdString() +
                 "): " + file.errorString().toStdString());
    }
}

} // namespace ruvia::platform
