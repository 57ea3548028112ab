#include "shell/Windows.h"

#include "core/ContractTexts.h"
#include "core/Log.h"
#include "core/Names.h"
#include "platform/LocalOrigin.h"

#include <atomic>
#include <cstdint>

namespace ruvia::shell {

namespace {

constexpr int window_width = 1280;
constexpr int window_height = 820;

// Numbers are taken even by attempts that fail, so a label is never given out twice.
std::atomic<std::uint32_t> secondary_window_counter{1};

platform::WindowSpec window_spec(std::string label, std::string url, int min_width, int min_height,
                                 const platform::WindowHandlers& handlers) {
    platform::WindowSpec spec;
    spec.label = std::move(label);
    spec.url = std::move(url);
    spec.title = std::string(names::product);
    spec.width = window_width;
    spec.height = window_height;
    spec.min_width = min_width;
    spec.min_height = min_height;
    spec.visible = true;
    spec.on_navigation = handlers.on_navigation;
    spec.on_new_window = handlers.on_new_window;
    return spec;
}

} // namespace

Status create_main_window(platform::App& app, const platform::WindowHandlers& handlers) {
    auto created = app.create_window(window_spec(
        std::string(names::main_window), std::string(platform::start_url), 900, 600, handlers));
    if (!created)
        return created.error();
    return Status::success();
}

void show_main_window(platform::App& app) {
    auto window = app.window(names::main_window);
    if (!window)
        return;
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

void open_secondary_window(const platform::AppHandle& app, const std::string& url,
                           const platform::WindowHandlers& handlers) {
    const std::uint32_t number = secondary_window_counter.fetch_add(1);
    auto created =
        app->create_window(window_spec("ruvia-" + std::to_string(number), url, 720, 520, handlers));
    if (!created) {
        log_line(texts::window_open_failed(created.error().text));
    }
}

void handle_window_event(platform::Window& window, platform::WindowEvent& event) {
    if (event.kind != platform::WindowEvent::Kind::CloseRequested)
        return;
    if (window.label() != names::main_window)
        return;
    event.prevent_close = true;
    // Hidden with no tray icon, the window could only come back by starting the program again.
    if (!event.tray_shown) {
        log_line(texts::closed_without_tray);
        (void)window.minimize();
        return;
    }
    (void)window.hide();
}

} // namespace ruvia::shell
