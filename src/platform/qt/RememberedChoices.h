#pragma once

#include "platform/qt/PagePermission.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace ruvia::platform {

/// What the user chose and the next start should know: the zoom of each origin and the answers
/// to permission questions by origin and feature. Kept as a small JSON file in the application
/// data directory, written after every change. A file that cannot be read or makes no sense is
/// ignored with one "RUVIA: " line; the start goes on with nothing remembered. Event-loop
/// thread.
class RememberedChoices final : public QObject {
    Q_OBJECT
  public:
    /// Reads path (a missing file is no choice yet); an empty path keeps nothing on disk.
    RememberedChoices(QObject* parent, QString path);

    /// "https://host:port" of a URL, the key of both kinds of choice; empty for a URL without
    /// a host.
    static QString origin_of(const QUrl& url);

    std::optional<double> zoom(const QUrl& url) const;
    /// A factor of 1 forgets the origin's zoom.
    void set_zoom(const QUrl& url, double factor);

    std::optional<bool> permission(const QUrl& origin, PermissionKind kind) const;
    void set_permission(const QUrl& origin, PermissionKind kind, bool allowed);

    /// The name a kind of permission is stored under (the same on every Qt version); empty for a
    /// kind that is not kept.
    static QString feature_name(PermissionKind kind);

  private:
    void load();
    void save() const;

    QString path_;
    QHash<QString, double> zoom_;
    QHash<QString, QHash<QString, bool>> permissions_;
};

} // namespace ruvia::platform
