/*
 * Each page command acts on the platform application and answers with JSON text; notify is the
 * only one that can answer with an error instead. It also leaves its link in the shared LastLink
 * state, where the later click on the notification finds it.
 */
#include "bridge/HostCommands.h"

#include "bridge/LastLink.h"
#include "bridge/PageJson.h"
#include "ruvia/BuildConfig.h"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace ruvia::bridge {

bool has_visible_text(std::string_view utf8) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        // U8_NEXT moves i on and gives a negative c for ill-formed bytes, which count as visible
        // here, so "\xFF" returns true while an empty or all-blank text returns false.
        if (c < 0 || !u_isUWhiteSpace(c)) {
            return true;
        }
    }
    return false;
}

platform::CommandReply notify(platform::App& app, const NotifyArgs& args) {
    if (const auto last_link = app.state<LastLink>()) {
        // A notification without a link stores an empty one, so a click cannot route to the link
        // of an earlier notification.
        last_link->replace(args.link);
    }
    platform::Notification notification;
    notification.title = args.title;
    if (args.body && has_visible_text(*args.body)) {
        notification.body = args.body;
    }
    if (args.sound) {
        notification.sound = "IM";
    }
    const Status shown = app.notifications().show(notification);
    if (!shown) {
        return shown.error();
    }
    return std::string(null_json);
}

platform::CommandReply show_window(platform::App& app, const ShowMainWindow& show_main_window) {
    if (show_main_window)
        show_main_window(app);
    return std::string(null_json);
}

platform::CommandReply server_url() {
    return nlohmann::json(std::string(build::server_base_url)).dump();
}

platform::CommandReply set_unread(platform::App& app, const UnreadIndicator& indicator,
                                  const UnreadReport& report) {
    indicator.apply(app, report);
    return std::string(null_json);
}

} // namespace ruvia::bridge
