#pragma once

#include "platform/Result.h"

#include <cstdint>
#include <span>
#include <vector>

namespace ruvia::platform {

/// An RGBA image: width × height pixels, 4 bytes a pixel, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    bool operator==(const Image&) const = default;
};

/// Decodes encoded image bytes (PNG and the other formats Qt reads) into RGBA.
Result<Image> decode_image(std::span<const std::uint8_t> bytes);

} // namespace ruvia::platform
