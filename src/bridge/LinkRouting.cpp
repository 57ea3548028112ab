#include "bridge/LinkRouting.h"

#include "bridge/LastLink.h"
#include "bridge/ScriptLiteral.h"
#include "shell/Windows.h"

namespace ruvia::bridge {

void route_last_link(const platform::AppHandle& app) {
    shell::show_main_window(*app);
    const auto last = app->state<LastLink>();
    const std::optional<std::string> link = last ? last->copy() : std::nullopt;
    auto window = app->window(shell::main_label);
    if (!link || !window)
        return;
    (void)window->eval("window.__ruviaNavigate && window.__ruviaNavigate(" + script_literal(*link) +
                       ")");
}

} // namespace ruvia::bridge
