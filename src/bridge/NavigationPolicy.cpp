#include "bridge/NavigationPolicy.h"

#include "core/ContractTexts.h"
#include "core/Log.h"
#include "platform/LocalOrigin.h"
#include "ruvia/BuildConfig.h"

#include <memory>
#include <system_error>
#include <thread>

namespace ruvia::bridge {

namespace {

bool wraps_an_origin(const Url& url) {
    return url.scheme == "blob" || url.scheme == "filesystem";
}

/// An address the engine makes up in place of a page it refused to load (a URL too long, a
/// blocked navigation, an error page): never one to show in place of ours.
bool engine_made(const Url& url) {
    if (url.scheme == "chrome-error")
        return true;
    if (url.scheme != "about")
        return false;
    return (url.path != "blank" && url.path != "srcdoc") || url.fragment == "blocked";
}

} // namespace

bool allowed_in_window(const Url& url) {
    if (url.scheme == platform::local_scheme || url.scheme == "asset")
        return true;
    if (wraps_an_origin(url)) {
        // Judged by the origin that made it: a foreign frame's blob must not stand in a window
        // that has no address bar to tell it apart from ours.
        auto inner = Url::parse(url.path);
        return inner && !wraps_an_origin(*inner) && inner->scheme != "about" &&
               inner->scheme != "data" && allowed_in_window(*inner);
    }
    if (url.host && *url.host == platform::local_host)
        return true;
    if (auto server = Url::parse(build::server_base_url);
        server && url.origin() == server->origin())
        return true;
    if (url.scheme == "about")
        return !engine_made(url);
    return url.scheme == "data";
}

namespace {

// What the system's open action gets. A file URL never does: opening it would start whatever
// program or document it names (also from a network share) at a page's say-so. An unparsable
// text never gets there either (the caller drops it): the open action would take it for a file
// name or a program rather than an address.
void open_with_system(platform::App& app, const Url& url) {
    // Nor does an address that only has a meaning inside the engine.
    if (url.scheme == "file" || wraps_an_origin(url) || engine_made(url) || url.scheme == "about")
        return;
    app.opener().open_url(url.serialize());
}

/// One line on the standard error stream for a request refused because nobody asked for it.
void report_unasked(const std::string& what, const std::string& url_text) {
    log_line(what + " " + url_for_log(url_text));
}

bool web_scheme(const Url& url) {
    return url.scheme == "http" || url.scheme == "https";
}

/// Opens the secondary window from a detached worker thread, with the handlers of every window.
void open_on_worker(const platform::AppHandle& app, std::string url,
                    const OpenSecondaryWindow& open_window) {
    if (!open_window)
        return;
    try {
        std::thread([app, url = std::move(url), open_window] {
            open_window(app, url, navigation_handlers(app, open_window));
        }).detach();
    } catch (const std::system_error& e) {
        // No thread to build the window on: reported like a window that cannot be built.
        log_line(texts::window_open_failed(e.what()));
    }
}

} // namespace

bool handle_navigation(platform::App& app, platform::Window& /*window*/,
                       const platform::PageRequest& request) {
    auto url = Url::parse(request.url);
    if (!url)
        return false;
    if (allowed_in_window(*url))
        return true;
    // A page may send the user to a web address, but may not start another program on its own.
    if (!request.user_action && !web_scheme(*url)) {
        report_unasked("endereço recusado, sem acção do utilizador:", url->serialize());
        return false;
    }
    open_with_system(app, *url);
    return false;
}

void handle_new_window(const platform::AppHandle& app, platform::Window& /*window*/,
                       const platform::PageRequest& request,
                       const OpenSecondaryWindow& open_window) {
    auto url = Url::parse(request.url);
    if (!url)
        return;
    // The user's click on a link to another site goes to the browser, from our page or from an
    // embedded frame of another site. Such a frame never opens a window of ours, and no page
    // opens anything without the user's click or key.
    const bool web = web_scheme(*url);
    if (request.user_action && web && !allowed_in_window(*url)) {
        open_with_system(*app, *url);
        return;
    }
    if (request.from_other_origin_frame) {
        report_unasked("janela recusada, pedida por uma moldura de outra origem:",
                       url->serialize());
        return;
    }
    if (!request.user_action) {
        report_unasked("janela recusada, sem acção do utilizador:", url->serialize());
        return;
    }
    if (web) {
        open_on_worker(app, url->serialize(), open_window);
        return;
    }
    if (url->scheme == "about" || url->scheme == "data" || wraps_an_origin(*url))
        return;
    open_with_system(*app, *url);
}

platform::WindowHandlers navigation_handlers(const platform::AppHandle& app,
                                             OpenSecondaryWindow open_window) {
    std::weak_ptr<platform::App> weak = app;
    platform::WindowHandlers handlers;
    handlers.on_navigation = [weak](platform::Window& window,
                                    const platform::PageRequest& request) {
        auto strong = weak.lock();
        return strong ? handle_navigation(*strong, window, request) : false;
    };
    handlers.on_new_window = [weak, open_window = std::move(open_window)](
                                 platform::Window& window, const platform::PageRequest& request) {
        if (auto strong = weak.lock())
            handle_new_window(strong, window, request, open_window);
    };
    return handlers;
}

} // namespace ruvia::bridge
