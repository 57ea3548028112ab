#pragma once
// Shared pieces of the bridge tests: a fake application with the command handler installed,
// the main window and the tray, and calls as the platform would deliver them.

#include "bridge/CommandDispatcher.h"
#include "bridge/LastLink.h"
#include "config/Permissions.h"
#include "platform/fake/FakePlatform.h"
#include "ruvia/BuildConfig.h"

#include <QBuffer>
#include <QImage>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ruvia::testing {

/// A PNG of the given size, filled with one colour.
inline std::vector<std::uint8_t> png_bytes(int width, int height,
                                           QRgb colour = qRgba(1, 2, 3, 255)) {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

/// The stand-in for the program's unread badge: 32 × 32, so an overlay of that size is it.
inline std::vector<std::uint8_t> badge_png() {
    return png_bytes(32, 32, qRgba(220, 38, 38, 255));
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
            badge_png()));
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
