#include "lib/Run.h"

#include "bridge/LastLink.h"
#include "core/ContractTexts.h"
#include "core/Log.h"
#include "lib/SetupStep.h"
#include "platform/LogFile.h"
#include "platform/Thread.h"
#include "platform/qt/Facilities.h"
#include "platform/qt/QtPlatform.h"
#include "ruvia/BuildConfig.h"
#include "shell/Startup.h"
#include "shell/Windows.h"
#include "update/PackageKind.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <typeindex>

namespace ruvia {

namespace lib {

namespace {

constexpr int start_failed_status = 101;

void add_facilities(platform::Builder& builder) {
    builder.add_single_instance(&shell::on_second_instance);
    builder.add_notifications();
    builder.add_opener();
    builder.add_updater();
    builder.add_autostart();
    builder.manage(std::type_index(typeid(bridge::LastLink)), std::make_shared<bridge::LastLink>());
}

// The wiring's handler takes the commands once the context exists; before that, no command
// has a handler.
void route_commands(platform::Builder& builder,
                    const std::shared_ptr<platform::CommandHandler>& commands) {
    builder.set_command_handler([commands](platform::App& app, const platform::Invocation& call) {
        if (!*commands)
            return platform::CommandReply(make_error(texts::command_not_found(call.command)));
        return (*commands)(app, call);
    });
}

void route_window_events(platform::Builder& builder,
                         const std::shared_ptr<bridge::EventBus>& events) {
    builder.set_window_event_handler(
        [events](platform::Window& window, platform::WindowEvent& event) {
            shell::handle_window_event(window, event);
            if (event.kind == platform::WindowEvent::Kind::Destroyed)
                events->forget_window(window.label());
        });
}

// The context is built on a thread of its own with a stack of context_stack_bytes; whatever
// it throws is reported, not passed on.
Result<config::AppContext> build_context(const Wiring& wiring) {
    std::optional<Result<config::AppContext>> built;
    std::string panic;
    const Status thread = platform::run_on_thread(context_stack_bytes, [&] {
        try {
            if (wiring.build_context)
                built.emplace(wiring.build_context());
            else
                built.emplace(make_error("no context builder"));
        } catch (const std::exception& e) {
            panic = e.what();
        } catch (...) {
            panic = "unknown exception";
        }
    });
    if (!thread)
        return make_error("unable to create thread with 8MiB stack");
    if (!built || !built->ok()) {
        const std::string reason = built ? built->error().text : panic;
        return make_error("the generated application context panicked during creation: " + reason);
    }
    return std::move(*built);
}

} // namespace

void copy_log_lines_to_data_folder() {
    const auto dir = platform::make_paths(std::string(build::app_identifier))->app_data_dir();
    if (!dir)
        return; // said once the web engine starts
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    // Never destroyed: detached threads may write a line while the process ends.
    static auto* file =
        new platform::LogFile(*dir / platform::log_file_name, platform::log_file_max_bytes);
    copy_log_lines_to([](std::string_view line) { file->append(line); });
}

int run_with(platform::Builder& builder, const Wiring& wiring) {
    add_facilities(builder);
    // The handlers are registered before the context exists; they reach it through the slot,
    // which is filled before the application is built and never changes afterwards.
    auto slot = std::make_shared<ContextSlot>();
    auto events = std::make_shared<bridge::EventBus>();
    auto commands = std::make_shared<platform::CommandHandler>();
    route_commands(builder, commands);
    builder.set_setup(make_setup_step(slot, wiring));
    route_window_events(builder, events);

    auto context = build_context(wiring);
    if (!context) {
        log_plain_line(context.error().text);
        return start_failed_status;
    }
    slot->context = std::make_shared<const config::AppContext>(std::move(context).value());
    if (wiring.command_handler)
        *commands = wiring.command_handler(*slot->context, events);

    platform::PlatformContext platform_context = slot->context->platform_context();
    platform_context.appimage_file = update::running_appimage().value_or(std::string());
    auto application = builder.build(std::move(platform_context));
    if (!application) {
        log_plain_line("erro ao arrancar o RUVIA: " + application.error().text);
        return start_failed_status;
    }
    if (!application->application)
        return 0; // handed over to the running instance
    return application->application->run();
}

} // namespace lib

int run(int argc, char** argv) {
    lib::copy_log_lines_to_data_folder();
    static int arg_count = argc;
    auto builder = platform::make_qt_builder(arg_count, argv);
    return lib::run_with(*builder, lib::default_wiring());
}

} // namespace ruvia
