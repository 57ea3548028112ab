#pragma once
// What users expect of a browser view and Qt WebEngine does not give by itself: downloads,
// printing, permission questions, full screen, zoom and browser keys, find in page, spell
// checking in European Portuguese, a reload after the page's renderer has died, sign-in
// dialogs, notices for a lost connection or a refused certificate, the page's own
// notifications, a context menu for a single-site client, and zoom and permission answers
// kept for the next start.

#include "platform/Platform.h"
#include "platform/qt/OwnOrigins.h"

#include <QUrl>
#include <functional>
#include <string>

class QWebEngineProfile;

namespace ruvia::platform {

class WindowWidget;

struct ProfileFeatures {
    std::function<bool(const std::string& url)> is_own_origin;
    std::string product_name;
    /// Shows a desktop notification (the application's facility); may be empty.
    std::function<void(const Notification& notification)> notify;
    /// The file of the user's remembered zoom and permission answers; empty: kept for the
    /// run only.
    QString choices_path{};
    /// Withdraws a notification shown by notify (by its key); may be empty.
    std::function<void(const std::string& key)> withdraw{};
    /// Brings the main window forward; may be empty.
    std::function<void()> show_main_window{};
    /// Runs a function on the event loop (from any thread).
    std::function<void(std::function<void()>)> post{};
};

/// Sets up the shared profile: downloads, permission answers (remembered in choices_path),
/// the pages' notifications, full screen allowed, spell checking ("pt-PT"). Once, right after
/// the profile is made.
void install_profile_features(QWebEngineProfile& profile, ProfileFeatures features);

/// The shell's own origins as install_profile_features() kept them for profile.
OwnOrigins own_origins(QWebEngineProfile* profile);

/// Gives a window its find strip, download strip, keys, printing, full screen, permission
/// questions, context menu, sign-in dialogs, connection notices, remembered zoom and renderer
/// recovery. first_url is where the window started: the main window (names::main_window) goes
/// back there after its renderer died, other windows reload what they showed.
void install_window_features(WindowWidget& window, const QUrl& first_url);

} // namespace ruvia::platform
