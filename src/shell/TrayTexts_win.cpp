#include "shell/Tray.h"

namespace ruvia::shell {

constexpr std::string_view autostart_label = "Iniciar com o Windows";

} // namespace ruvia::shell
