#pragma once
// Shared pieces of the bridge tests: a fake application with the command handler installed,
// the main window and the tray, and calls as the platform would deliver them.

#include "bridge/CommandHandler.h"
#include "bridge/LastLink.h"
#include "config/Permissions.h"
#include "platform/fake/FakePlatform.h"
#include "ruvia/BuildConfig.h"
#include "shell/Windows.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ruvia::testing {

/// The bytes that test_decoder() reads as an image of the given size: "image <w>x<h>".
inline std::vector<std::uint8_t> image_bytes(int width, int height) {
    const std::string text = "image " + std::to_string(width) + "x" + std::to_string(height);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

/// The bridge tests' decoder: image_bytes() decode to an image of that size, refused like the
/// real decoder's when the bytes or the size exceed the bounds; other bytes do not decode. The
/// real decoder is tested on real PNGs (tests/content).
inline platform::ImageDecoder test_decoder() {
    return [](std::span<const std::uint8_t> bytes,
              const std::optional<ImageBounds>& bounds) -> Result<Image> {
        const std::string text(bytes.begin(), bytes.end());
        int width = 0;
        int height = 0;
        int end = 0;
        if (std::sscanf(text.c_str(), "image %dx%d%n", &width, &height, &end) != 2 ||
            static_cast<std::size_t>(end) != text.size() || width <= 0 || height <= 0) {
            return make_error("the image could not be decoded");
        }
        if (bounds && (bytes.size() > bounds->max_bytes || width > bounds->max_width ||
                       height > bounds->max_height)) {
            return make_error("the image is larger than its bounds");
        }
        return Image{width, height,
                     std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    };
}

/// The stand-in for the program's unread badge: 32 × 32, so an overlay of that size is it.
inline std::vector<std::uint8_t> badge_png() {
    return image_bytes(32, 32);
}

inline std::string server_page() {
    return std::string(build::server_base_url) + "/feed";
}

struct BridgeFixture {
    std::shared_ptr<platform::fake::FakeApp> app = platform::fake::FakeApp::create();
    std::shared_ptr<bridge::LastLink> last_link = std::make_shared<bridge::LastLink>();
    std::shared_ptr<bridge::EventBus> events = std::make_shared<bridge::EventBus>();

    explicit BridgeFixture(bool with_main_window = true, bool with_tray = true) {
        app->manage(last_link);
        auto permissions = config::Permissions::granted();
        app->set_command_handler(bridge::make_command_handler(
            std::make_shared<const config::Permissions>(std::move(permissions.value())), events,
            bridge::UnreadIndicator(badge_png(), test_decoder()), &shell::show_main_window));
        if (with_main_window) {
            add_window("main");
        }
        if (with_tray) {
            platform::TraySpec tray;
            tray.id = "ruvia";
            tray.tooltip = "RUVIA";
            tray.icon = Image{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0xff)};
            (void)app->create_tray(tray);
        }
        app->clear_log();
    }

    std::shared_ptr<platform::fake::FakeWindow> add_window(const std::string& label) {
        platform::WindowSpec spec;
        spec.label = label;
        spec.url = "ruvia://localhost/index.html";
        spec.title = "RUVIA";
        (void)app->create_window(spec);
        return app->fake_window(label);
    }

    platform::CommandReply call(const std::string& command, std::optional<std::string> args,
                                bool bytes = false, const std::string& label = "main",
                                const std::string& page = server_page()) {
        platform::Invocation invocation;
        invocation.window_label = label;
        invocation.page_url = page;
        invocation.main_frame = true;
        invocation.command = command;
        invocation.args_json = std::move(args);
        invocation.bytes_payload = bytes;
        return app->invoke(invocation);
    }
};

} // namespace ruvia::testing
