#include "lib/Wiring.h"

#include "bridge/CommandDispatcher.h"
#include "config/EmbeddedContent.h"
#include "config/UnreadBadge.h"

namespace ruvia::lib {

Wiring default_wiring() {
    Wiring w;
    w.build_context = [] {
        return config::build_app_context(&config::lookup_content, {});
    };
    w.command_handler = [](const config::AppContext& context,
                           std::shared_ptr<bridge::EventBus> events) {
        const auto badge = config::unread_badge_png();
        return bridge::make_command_handler(context.permissions, std::move(events),
                                            std::vector<std::uint8_t>(badge.begin(), badge.end()));
    };
    return w;
}

} // namespace ruvia::lib
