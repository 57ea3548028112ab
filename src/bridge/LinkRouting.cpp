#include "bridge/LinkRouting.h"

#include "bridge/LastLink.h"
#include "core/Names.h"
#include "core/ScriptLiteral.h"

namespace ruvia::bridge {

void route_last_link(const platform::AppHandle& app, const ShowMainWindow& show_main_window) {
    if (show_main_window)
        show_main_window(*app);
    const auto last = app->state<LastLink>();
    const std::optional<std::string> link = last ? last->copy() : std::nullopt;
    auto window = app->window(names::main_window);
    if (!link || !window)
        return;
    // Only a page of ours gets the link (it may carry a token): a foreign document that stands
    // in the window gets nothing, and the link stays for the next activation.
    (void)window->eval_in_own_page("window.__ruviaNavigate && window.__ruviaNavigate(" +
                                   script_literal(*link) + ")");
}

} // namespace ruvia::bridge
