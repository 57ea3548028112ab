#pragma once
// Texts that pages, logs and tests rely on word for word, built in one place.

#include <string>
#include <string_view>

namespace ruvia::texts {

/// What a page's command gets when no grant admits it (and when no command handler exists):
/// "Command <name> not allowed by ACL". The two halves serve script that builds the same text.
inline constexpr std::string_view command_refused_before = "Command ";
inline constexpr std::string_view command_refused_after = " not allowed by ACL";
std::string command_not_allowed(std::string_view command);

/// What a call to a name that no handler knows gets: "Command <name> not found".
std::string command_not_found(std::string_view command);

/// The line body written when a window could not be opened: "não foi possível abrir a janela: "
/// followed by the reason.
std::string window_open_failed(std::string_view reason);
/// Why closing the main window minimises it instead of hiding it in the tray.
inline constexpr std::string_view closed_without_tray =
    "sem área de notificação para o ícone: fechar a janela minimiza-a, em vez de a esconder";

} // namespace ruvia::texts
