#pragma once
// The constructors of the per-OS facilities, as the Qt builder calls them. The product uses
// the real factories of Facilities.h (see make_qt_builder); tests give their own doubles so
// that they run without a session bus, the user's data folder or a second process.

#include "platform/qt/Facilities.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ruvia::platform {

struct FacilityFactories {
    std::function<std::unique_ptr<SingleInstance>(const std::string& key)> single_instance;
    std::function<std::unique_ptr<Notifications>(const std::string& app_name,
                                                 const std::string& app_identifier,
                                                 const std::optional<Image>& icon)>
        notifications;
    std::function<std::unique_ptr<Opener>()> opener;
    std::function<std::unique_ptr<Autostart>(const std::string& product_name,
                                             const std::string& app_identifier,
                                             const std::string& appimage_file)>
        autostart;
    std::function<std::unique_ptr<Paths>(const std::string& app_identifier)> paths;
    std::function<std::unique_ptr<Http>()> http;
};

} // namespace ruvia::platform
