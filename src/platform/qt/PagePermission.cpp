#include "platform/qt/PagePermission.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif

namespace ruvia::platform {

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)

namespace {

PermissionKind kind_of(QWebEnginePermission::PermissionType type) {
    using T = QWebEnginePermission::PermissionType;
    switch (type) {
    case T::Notifications:
        return PermissionKind::Notifications;
    case T::Geolocation:
        return PermissionKind::Geolocation;
    case T::MediaAudioCapture:
        return PermissionKind::Microphone;
    case T::MediaVideoCapture:
        return PermissionKind::Camera;
    case T::MediaAudioVideoCapture:
        return PermissionKind::CameraAndMicrophone;
    case T::MouseLock:
        return PermissionKind::PointerLock;
    case T::DesktopVideoCapture:
        return PermissionKind::Screen;
    case T::DesktopAudioVideoCapture:
        return PermissionKind::ScreenAndSound;
    case T::ClipboardReadWrite:
        return PermissionKind::Clipboard;
    case T::LocalFontsAccess:
        return PermissionKind::LocalFonts;
    case T::Unsupported:
        break;
    }
    return PermissionKind::Unknown;
}

} // namespace

void on_permission_requests(QWebEnginePage* page, QObject* context,
                            std::function<void(PermissionRequest)> handler) {
    QObject::connect(page, &QWebEnginePage::permissionRequested, context,
                     [handler = std::move(handler)](QWebEnginePermission permission) {
                         const QUrl origin = permission.origin();
                         const PermissionKind kind = kind_of(permission.permissionType());
                         handler(PermissionRequest{
                             origin, kind, [permission = std::move(permission)](bool allowed) {
                                 if (!permission.isValid()) {
                                     return;
                                 }
                                 if (allowed) {
                                     permission.grant();
                                 } else {
                                     permission.deny();
                                 }
                             }});
                     });
}

void keep_no_permissions(QWebEngineProfile& profile) {
    profile.setPersistentPermissionsPolicy(
        QWebEngineProfile::PersistentPermissionsPolicy::AskEveryTime);
}

#else

namespace {

PermissionKind kind_of(QWebEnginePage::Feature feature) {
    switch (feature) {
    case QWebEnginePage::Notifications:
        return PermissionKind::Notifications;
    case QWebEnginePage::Geolocation:
        return PermissionKind::Geolocation;
    case QWebEnginePage::MediaAudioCapture:
        return PermissionKind::Microphone;
    case QWebEnginePage::MediaVideoCapture:
        return PermissionKind::Camera;
    case QWebEnginePage::MediaAudioVideoCapture:
        return PermissionKind::CameraAndMicrophone;
    case QWebEnginePage::MouseLock:
        return PermissionKind::PointerLock;
    case QWebEnginePage::DesktopVideoCapture:
        return PermissionKind::Screen;
    case QWebEnginePage::DesktopAudioVideoCapture:
        return PermissionKind::ScreenAndSound;
    }
    return PermissionKind::Unknown;
}

} // namespace

void on_permission_requests(QWebEnginePage* page, QObject* context,
                            std::function<void(PermissionRequest)> handler) {
    QObject::connect(
        page, &QWebEnginePage::featurePermissionRequested, context,
        [page, handler = std::move(handler)](const QUrl& origin, QWebEnginePage::Feature feature) {
            QPointer<QWebEnginePage> guarded(page);
            handler(PermissionRequest{
                origin, kind_of(feature), [guarded, origin, feature](bool allowed) {
                    if (guarded) {
                        guarded->setFeaturePermission(origin, feature,
                                                      allowed
                                                          ? QWebEnginePage::PermissionGrantedByUser
                                                          : QWebEnginePage::PermissionDeniedByUser);
                    }
                }});
        });
}

void keep_no_permissions(QWebEngineProfile&) {} // Qt 6.4 keeps no answers of its own

#endif

} // namespace ruvia::platform
