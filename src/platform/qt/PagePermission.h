#pragma once

#include <QUrl>
#include <functional>

class QObject;
class QWebEngineProfile;
class QWebEnginePage;

namespace ruvia::platform {

/// What a page asks to use, named the same on every Qt version (Qt 6.8 replaced the page's
/// features with permission types and added kinds of its own).
enum class PermissionKind {
    Notifications,
    Geolocation,
    Microphone,
    Camera,
    CameraAndMicrophone,
    PointerLock,
    Screen,
    ScreenAndSound,
    Clipboard,
    LocalFonts,
    Unknown,
};

/// One request of a page: who asks (the requesting document's origin), for what, and how to
/// answer it. answer is called at most once; a request whose page has gone is answered into
/// the void.
struct PermissionRequest {
    QUrl origin;
    PermissionKind kind = PermissionKind::Unknown;
    std::function<void(bool allowed)> answer;
};

/// Calls handler, in context's thread and lifetime, with each permission request of page. This
/// and keep_no_permissions() are the only code that knows which permission API the Qt in use
/// has.
void on_permission_requests(QWebEnginePage* page, QObject* context,
                            std::function<void(PermissionRequest)> handler);

/// Keeps the engine from remembering answers itself (Qt 6.8 stores them in the profile and then
/// no longer asks): the shell's own record is the one that counts, on every Qt version.
void keep_no_permissions(QWebEngineProfile& profile);

} // namespace ruvia::platform
