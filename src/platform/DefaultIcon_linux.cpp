#include "platform/DefaultIcon.h"
#include "platform/ImageDecode.h"

namespace ruvia::platform {

std::optional<Image> load_default_icon(std::span<const std::uint8_t> embedded_png) {
    auto decoded = decode_image(embedded_png);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded).value();
}

} // namespace ruvia::platform
