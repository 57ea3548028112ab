#include "platform/qt/Downloads.h"

#include "core/Log.h"
#include "platform/qt/DownloadBar.h"
#include "platform/qt/DownloadName.h"
#include "platform/qt/WhoAsked.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace ruvia::platform {

Downloads::Downloads(QWebEngineProfile* profile, OwnOrigins own, Notify notify)
    : QObject(profile), own_(std::move(own)), notify_(std::move(notify)),
      open_folder_(
          [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }) {
    setObjectName(QStringLiteral("ruvia-downloads"));
    connect(profile, &QWebEngineProfile::downloadRequested, this, &Downloads::requested);
    // Downloads still running when the shell quits are cancelled by the engine: no failure.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { quitting_ = true; });
    }
}

QString Downloads::download_folder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) {
        return {};
    }
    if (!QDir().mkpath(folder)) {
        return {};
    }
    return QDir(folder).absolutePath();
}

// Qt does not say which frame asked for a download: the page holding it and the address of
// the download itself must both be ours. A data: address carries no origin, so it is refused.
// One that a document of another origin asked for (its frame sent to the address, a frame of it,
// a download link) needs, as browsers have it, the user's action in such a frame.
bool Downloads::allowed(const QWebEngineDownloadRequest& request) const {
    QWebEnginePage* page = request.page();
    if (!page || !own_.contains(page->url())) {
        return false;
    }
    const QUrl url = request.url();
    if (url.scheme() == QLatin1String("data") || !own_.contains(url)) {
        return false;
    }
    WhoAsked* who = WhoAsked::of(page);
    if (!who) {
        return false;
    }
    if (!who->foreign_request(url)) {
        return true;
    }
    return who->foreign_request_acted(url);
}

void Downloads::requested(QWebEngineDownloadRequest* request) {
    if (request->state() != QWebEngineDownloadRequest::DownloadRequested) {
        return;
    }
    if (!allowed(*request)) {
        request->cancel();
        return;
    }
    const QString folder = download_folder();
    if (folder.isEmpty()) {
        request->cancel();
        failed(safe_download_name(request->suggestedFileName()),
               QStringLiteral("não há pasta de transferências nem foi possível criá-la"));
        return;
    }
    const QString path = unique_download_path(
        folder, safe_download_name(request->suggestedFileName()), running_paths_);
    const QString name = QFileInfo(path).fileName();
    running_paths_.insert(path);
    request->setDownloadDirectory(folder);
    request->setDownloadFileName(name);

    if (QWebEnginePage* page = request->page()) {
        for (QObject* up = page->parent(); up; up = up->parent()) {
            if (auto* bar = up->findChild<DownloadBar*>(QString(), Qt::FindDirectChildrenOnly)) {
                bar->track(request, name);
                break;
            }
        }
    }
    connect(request, &QWebEngineDownloadRequest::stateChanged, this,
            [this, request, path] { ended(request, path); });
    request->accept();
}

void Downloads::ended(QWebEngineDownloadRequest* request, const QString& path) {
    using State = QWebEngineDownloadRequest::DownloadState;
    const State state = request->state();
    if (state != State::DownloadCompleted && state != State::DownloadInterrupted &&
        state != State::DownloadCancelled) {
        return;
    }
    // Once per download: an interrupted one is cancelled next, which comes back here.
    if (!running_paths_.remove(path)) {
        return;
    }
    const QString name = QFileInfo(path).fileName();
    if (state == State::DownloadInterrupted) {
        // The engine keeps an interrupted download for a resume nobody can ask for; cancelled,
        // it removes what it wrote and the window's progress line goes.
        failed(name, request->interruptReasonString());
        request->cancel();
        return;
    }
    if (state == State::DownloadCancelled) {
        // Nothing else in the shell cancels a download it has accepted: the engine gave up.
        if (!quitting_) {
            failed(name, request->interruptReasonString());
        }
        return;
    }
    Notification note;
    note.title = "Transferência concluída";
    note.body = name.toStdString();
    const QString folder = QFileInfo(path).absolutePath();
    // The click arrives on the notification facility's worker; the folder opens on the event
    // loop, if this object is still there.
    QPointer<Downloads> self(this);
    note.on_activate = [self, folder] {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [self, folder] {
                if (self && self->open_folder_) {
                    self->open_folder_(folder);
                }
            },
            Qt::QueuedConnection);
    };
    if (notify_) {
        notify_(note);
    }
}

void Downloads::failed(const QString& name, const QString& why) {
    log_line("a transferência falhou (" + name.toStdString() + "): " + why.toStdString());
    Notification note;
    note.title = "A transferência falhou";
    note.body = name.toStdString();
    if (notify_) {
        notify_(note);
    }
}

} // namespace ruvia::platform
