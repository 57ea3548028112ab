#include "bridge/NavigationPolicy.h"

#include "platform/LocalOrigin.h"
#include "ruvia/BuildConfig.h"

#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

namespace ruvia::bridge {

bool allowed_in_window(const Url& url) {
    if (url.scheme == platform::local_scheme || url.scheme == "asset")
        return true;
    if (url.host && *url.host == platform::local_host)
        return true;
    if (auto server = Url::parse(build::server_base_url);
        server && url.origin() == server->origin())
        return true;
    return url.scheme == "about" || url.scheme == "blob" || url.scheme == "data";
}

namespace {

// What the system's open action gets. A file URL never does: opening it would start whatever
// program or document it names (also from a network share) at a page's say-so. An unparsable
// text never gets there either (the caller drops it): the open action would take it for a file
// name or a program rather than an address.
void open_with_system(platform::App& app, const Url& url) {
    if (url.scheme == "file")
        return;
    app.opener().open_url(url.serialize());
}

} // namespace

bool handle_navigation(platform::App& app, platform::Window& /*window*/,
                       const std::string& url_text) {
    auto url = Url::parse(url_text);
    if (!url)
        return false;
    if (allowed_in_window(*url))
        return true;
    open_with_system(app, *url);
    return false;
}

void handle_new_window(const platform::AppHandle& app, platform::Window& /*window*/,
                       const std::string& url_text) {
    auto url = Url::parse(url_text);
    if (!url)
        return;
    if (url->scheme == "http" || url->scheme == "https") {
        if (!allowed_in_window(*url)) {
            open_with_system(*app, *url);
            return;
        }
        try {
            std::thread([app, text = url->serialize()] {
                shell::open_secondary_window(app, text, navigation_handlers(app));
            }).detach();
        } catch (const std::system_error& e) {
            // No thread to build the window on: reported like a window that cannot be built.
            const std::string line =
                std::string("RUVIA: não foi possível abrir a janela: ") + e.what() + "\n";
            std::fputs(line.c_str(), stderr);
        }
        return;
    }
    if (url->scheme == "about" || url->scheme == "blob" || url->scheme == "data")
        return;
    open_with_system(*app, *url);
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
