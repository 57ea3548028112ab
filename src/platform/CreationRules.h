#pragma once
// What every platform refuses before it builds a window, a menu item or a tray icon, and the
// texts of its refusals and of the other failures both platforms report, so that the fake
// refuses exactly what the real one does, with the same words.

#include "platform/Platform.h"

#include <string>
#include <string_view>

namespace ruvia::platform {

/// A window needs a label and an absolute, valid first address.
Status check_window_spec(const WindowSpec& spec);
/// A plain or check item needs an identifier (a separator gets one from the platform).
Status check_menu_item_spec(const MenuItemSpec& spec);
/// A tray icon needs an image whose pixels match its size.
Status check_tray_icon(const Image& icon);

Error window_exists_error(const std::string& label);
Error tray_exists_error(const std::string& id);
Error foreign_menu_item_error();
Error window_gone_error(const std::string& label);
Error tray_gone_error();
Error not_running_error();
/// What eval_in_own_page gets when the window shows a page that is not one of the shell's own.
Error not_own_page_error();
/// What a page's command gets when the application installed no command handler.
Error no_command_handler_error(const std::string& command);

/// A facility the builder never registered was asked for: a fault of the program, which ends
/// here with a line on standard error naming it.
[[noreturn]] void missing_facility(std::string_view name);

} // namespace ruvia::platform
