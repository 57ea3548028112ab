#pragma once

#include <cctype>
#include <string_view>

namespace ruvia::platform {

/// Whether a URL refused by the shell's windows may go to the system's default handler.
/// file: URLs never do: for a local program or script the default handler is to run it, and
/// pages must not be able to start programs on the user's computer.
inline bool may_hand_to_default_handler(std::string_view url) {
    constexpr std::string_view file = "file:";
    if (url.size() < file.size()) {
        return true;
    }
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != file[i]) {
            return true;
        }
    }
    return false;
}

} // namespace ruvia::platform
