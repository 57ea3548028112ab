#include "platform/DefaultIcon.h"
#include "platform/win/Win32.h"

namespace ruvia::platform {

std::optional<Image> load_default_icon(std::span<const std::uint8_t>) {
    return win::load_icon_resource(32512);
}

} // namespace ruvia::platform
