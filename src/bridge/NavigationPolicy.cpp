#include "bridge/NavigationPolicy.h"

#include "platform/LocalOrigin.h"
#include "ruvia/BuildConfig.h"

#include <memory>
#include <thread>

namespace ruvia::bridge {

bool allowed_in_window(const Url& url) {
    if (url.scheme == platform::local_scheme || url.scheme == "asset")
        return true;
    if (url.host && *url.host == platform::local_host)
        return true;
    if (auto server = Url::parse(build::server_base_url); server && url.origin() == server->origin())
        return true;
    return url.scheme == "about" || url.scheme == "blob" || url.scheme == "data";
}

// An unparsable text is never handed to the system: its open action would treat it as a file
// name or a program rather than as an address.

bool handle_navigation(platform::App& app, platform::Window& /*window*/,
                       const std::string& url_text) {
    auto url = Url::parse(url_text);
    if (!url)
        return false;
    if (allowed_in_window(*url))
        return true;
    app.opener().open_url(url->serialize());
    return false;
}

void handle_new_window(const platform::AppHandle& app, platform::Window& /*window*/,
                       const std::string& url_text) {
    auto url = Url::parse(url_text);
    if (!url)
        return;
    if (url->scheme == "http" || url->scheme == "https") {
        if (!allowed_in_window(*url)) {
            app->opener().open_url(url->serialize());
            return;
        }
        std::thread([app, text = url->serialize()] {
            shell::open_secondary_window(app, text, navigation_handlers(app));
        }).detach();
        return;
    }
    if (url->scheme == "about" || url->scheme == "blob" || url->scheme == "data")
        return;
    app->opener().open_url(url->serialize());
}

shell::WindowHandlers navigation_handlers(const platform::AppHandle& app) {
    std::weak_ptr<platform::App> weak = app;
    shell::WindowHandlers handlers;
    handlers.on_navigation = [weak](platform::Window& window, const std::string& url) {
        auto strong = weak.lock();
        return strong ? handle_navigation(*strong, window, url) : false;
    };
    handlers.on_new_window = [weak](platform::Window& window, const std::string& url) {
        if (auto strong = weak.lock())
            handle_new_window(strong, window, url);
    };
    return handlers;
}

} // namespace ruvia::bridge
