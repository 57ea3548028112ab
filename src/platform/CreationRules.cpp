#include "platform/CreationRules.h"

#include "core/ContractTexts.h"
#include "core/Log.h"
#include "core/Url.h"

#include <cstdlib>

namespace ruvia::platform {

Status check_window_spec(const WindowSpec& spec) {
    if (spec.label.empty()) {
        return make_error("a window needs a label");
    }
    // Parsed as the engine parses it: without a base, so a relative address is refused.
    if (!Url::parse(spec.url)) {
        return make_error("invalid window URL: " + spec.url);
    }
    return Status::success();
}

Status check_menu_item_spec(const MenuItemSpec& spec) {
    if (spec.kind != MenuItemSpec::Kind::Separator && spec.id.empty()) {
        return make_error("a menu item needs an identifier");
    }
    return Status::success();
}

Status check_tray_icon(const Image& icon) {
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
        return make_error("the tray icon has no image");
    }
    return Status::success();
}

Error window_exists_error(const std::string& label) {
    return Error{"a window with the label `" + label + "` already exists"};
}

Error tray_exists_error(const std::string& id) {
    return Error{"a tray icon with the identifier `" + id + "` already exists"};
}

Error foreign_menu_item_error() {
    return Error{"a menu item of the tray was not made by this application"};
}

Error window_gone_error(const std::string& label) {
    return Error{"the window `" + label + "` no longer exists"};
}

Error tray_gone_error() {
    return Error{"the tray icon no longer exists"};
}

Error not_running_error() {
    return Error{"the application is no longer running"};
}

Error not_own_page_error() {
    return Error{"the page is not one of the shell's own"};
}

Error no_command_handler_error(const std::string& command) {
    return Error{texts::command_not_allowed(command)};
}

void missing_facility(std::string_view name) {
    log_line("the " + std::string(name) + " facility was not registered");
    std::abort();
}

} // namespace ruvia::platform
