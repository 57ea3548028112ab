#include "shell/Tray.h"

namespace ruvia::shell {

// Linux desktops call it starting with the session, not with Windows.
constexpr std::string_view autostart_label = "Iniciar com o sistema";

} // namespace ruvia::shell
