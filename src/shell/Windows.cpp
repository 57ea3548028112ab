#include "shell/Windows.h"

#include "platform/LocalOrigin.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace ruvia::shell {

namespace {

constexpr std::string_view window_title = "RUVIA";
constexpr int window_width = 1280;
constexpr int window_height = 820;

// Numbers are taken even by attempts that fail, so a label is never given out twice.
std::atomic<std::uint32_t> secondary_window_counter{1};

platform::WindowSpec window_spec(std::string label, std::string url, int min_width, int min_height,
                                 const WindowHandlers& handlers) {
    platform::WindowSpec spec;
    spec.label = std::move(label);
    spec.url = std::move(url);
    spec.title = std::string(window_title);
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

Status create_main_window(platform::App& app, const WindowHandlers& handlers) {
    auto created = app.create_window(
        window_spec(std::string(main_label), std::string(platform::start_url), 900, 600, handlers));
    if (!created)
        return created.error();
    return Status::success();
}

void show_main_window(platform::App& app) {
    auto window = app.window(main_label);
    if (!window)
        return;
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

void open_secondary_window(const platform::AppHandle& app, const std::string& url,
                           const WindowHandlers& handlers) {
    const std::uint32_t number = secondary_window_counter.fetch_add(1);
    auto created =
        app->create_window(window_spec("ruvia-" + std::to_string(number), url, 720, 520, handlers));
    if (!created) {
        const std::string line =
            "RUVIA: não foi possível abrir a janela: " + created.error().text + "\n";
        std::fputs(line.c_str(), stderr);
    }
}

void handle_window_event(platform::Window& window, platform::WindowEvent& event) {
    if (event.kind != platform::WindowEvent::Kind::CloseRequested)
        return;
    if (window.label() != main_label)
        return;
    event.prevent_close = true;
    (void)window.hide();
}

} // namespace ruvia::shell
