// A page's call as the platform hands it over: the command (chosen by the first byte among
// the granted ones and a few others) and its argument text, through the permission check,
// the argument reader, the host commands and the event commands, on the platform fake.
#include "bridge/CommandHandler.h"
#include "bridge/EventBus.h"
#include "bridge/LastLink.h"
#include "config/Permissions.h"
#include "platform/ImageDecode.h"
#include "platform/fake/FakePlatform.h"
#include "ruvia/BuildConfig.h"
#include "shell/Windows.h"

#include <array>
#include <cstdint>
#include <string_view>

using namespace ruvia;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::array<const char*, 10> commands = {"notify",
                                                         "set_unread",
                                                         "show_window",
                                                         "server_url",
                                                         "plugin:event|listen",
                                                         "plugin:event|unlisten",
                                                         "plugin:event|emit",
                                                         "plugin:event|emit_to",
                                                         "nope",
                                                         "plugin:opener|open_url"};
    static const auto permissions =
        std::make_shared<const config::Permissions>(config::Permissions::granted().value());
    if (size == 0)
        return 0;
    auto app = platform::fake::FakeApp::create();
    app->manage(std::make_shared<bridge::LastLink>());
    platform::WindowSpec spec;
    spec.label = "main";
    spec.url = std::string(build::server_base_url) + "/";
    (void)app->create_window(spec);
    auto events = std::make_shared<bridge::EventBus>();
    (void)events->listen("main", "a");
    const auto handler = bridge::make_command_handler(
        permissions, events, bridge::UnreadIndicator({}, platform::image_decoder()),
        &shell::show_main_window);

    platform::Invocation call;
    call.window_label = "main";
    call.page_url = std::string(build::server_base_url) + "/feed";
    call.command = commands[data[0] % commands.size()];
    call.bytes_payload = (data[0] & 0x80) != 0;
    call.args_json = std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    (void)handler(*app, call);
    return 0;
}
