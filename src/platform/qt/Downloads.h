#pragma once

#include "platform/Platform.h"
#include "platform/qt/OwnOrigins.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

class QWebEngineDownloadRequest;
class QWebEngineProfile;

namespace ruvia::platform {

/// The profile's downloads. A download asked for by a page of the shell's own origins, in any
/// window, goes to the user's Downloads folder under the server's name made safe and unique,
/// with a progress line in the window and a notification at the end whose click opens the
/// folder. A download that cannot be saved ends with the notice "A transferência falhou" and one
/// line. Every other download is cancelled before anything is written. Event-loop thread.
class Downloads final : public QObject {
    Q_OBJECT
  public:
    using Notify = std::function<void(const Notification& notification)>;
    using OpenFolder = std::function<void(const QString& folder)>;

    Downloads(QWebEngineProfile* profile, OwnOrigins own, Notify notify);

    /// What a click on a finished download's notification does with its folder (default:
    /// the desktop's file manager). Called on the event loop.
    void set_folder_opener(OpenFolder open_folder) { open_folder_ = std::move(open_folder); }

    /// The user's Downloads folder, made when missing; empty when there is none.
    static QString download_folder();

  private:
    void requested(QWebEngineDownloadRequest* request);
    bool allowed(const QWebEngineDownloadRequest& request) const;
    void ended(QWebEngineDownloadRequest* request, const QString& path);
    void failed(const QString& name, const QString& why);

    OwnOrigins own_;
    Notify notify_;
    OpenFolder open_folder_;
    QSet<QString> running_paths_;
    bool quitting_ = false;
};

} // namespace ruvia::platform
