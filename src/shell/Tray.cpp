#include "shell/Tray.h"

#include "core/Names.h"
#include "shell/Windows.h"

#include <memory>

namespace ruvia::shell {

namespace {

Result<std::shared_ptr<platform::MenuItem>> make_item(platform::App& app,
                                                      platform::MenuItemSpec::Kind kind,
                                                      std::string_view id, std::string_view label,
                                                      bool checked = false) {
    platform::MenuItemSpec spec;
    spec.kind = kind;
    spec.id = std::string(id);
    spec.label = std::string(label);
    spec.enabled = true;
    spec.checked = checked;
    return app.create_menu_item(spec);
}

} // namespace

Status build_tray(platform::App& app, const std::optional<Image>& icon,
                  std::function<void()> before_quit) {
    using Kind = platform::MenuItemSpec::Kind;
    auto open = make_item(app, Kind::Plain, menu_open, "Abrir o RUVIA");
    if (!open)
        return open.error();

    const Result<bool> enabled = app.autostart().is_enabled();
    const bool checked = enabled.ok() && enabled.value();
    auto autostart = make_item(app, Kind::Check, menu_autostart, autostart_label, checked);
    if (!autostart)
        return autostart.error();

    auto quit = make_item(app, Kind::Plain, menu_quit, "Sair do RUVIA");
    if (!quit)
        return quit.error();
    auto separator = make_item(app, Kind::Separator, "", "");
    if (!separator)
        return separator.error();

    if (!icon)
        return make_error(std::string(missing_icon_error));

    platform::TraySpec spec;
    spec.id = std::string(names::tray_icon);
    spec.icon = *icon;
    spec.tooltip = std::string(names::product);
    spec.menu = {*open, *autostart, *separator, *quit};
    spec.menu_on_left_click = false;
    // The tray lives inside the application, so its handlers hold the application weakly.
    spec.on_menu = [item = *autostart,
                    before_quit = std::move(before_quit)](platform::App& a, const std::string& id) {
        handle_tray_menu(a, id, *item, before_quit);
    };
    spec.on_event = [weak = app.weak_from_this()](platform::Tray&,
                                                  const platform::TrayEvent& event) {
        if (auto a = weak.lock())
            handle_tray_event(*a, event);
    };
    auto tray = app.create_tray(spec);
    if (!tray)
        return tray.error();
    return Status::success();
}

void handle_tray_event(platform::App& app, const platform::TrayEvent& event) {
    if (event.kind == platform::TrayEvent::Kind::Click &&
        event.button == platform::TrayEvent::Button::Left &&
        event.state == platform::TrayEvent::State::Up) {
        show_main_window(app);
    }
}

void handle_tray_menu(platform::App& app, const std::string& item_id,
                      platform::MenuItem& autostart_item,
                      const std::function<void()>& before_quit) {
    if (item_id == menu_open) {
        show_main_window(app);
    } else if (item_id == menu_quit) {
        if (before_quit)
            before_quit();
        app.exit(0);
    } else if (item_id == menu_autostart) {
        toggle_autostart(app.autostart(), autostart_item);
    }
}

void toggle_autostart(platform::Autostart& autostart, platform::MenuItem& autostart_item) {
    const Result<bool> before = autostart.is_enabled();
    if (before.ok() && before.value()) {
        (void)autostart.disable();
    } else {
        (void)autostart.enable();
    }
    const Result<bool> after = autostart.is_enabled();
    (void)autostart_item.set_checked(after.ok() && after.value());
}

} // namespace ruvia::shell
