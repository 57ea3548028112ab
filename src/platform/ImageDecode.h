#pragma once
// Decoding encoded images (PNG and the other formats Qt reads) into the shell's image value.

#include "core/Image.h"
#include "core/Result.h"

#include <cstdint>
#include <span>

namespace ruvia::platform {

/// Decodes encoded image bytes into RGBA.
Result<Image> decode_image(std::span<const std::uint8_t> bytes);

/// decode_image for bytes from outside: refused before decoding when the bytes or the size in
/// the image's header exceed bounds.
Result<Image> decode_image(std::span<const std::uint8_t> bytes, const ImageBounds& bounds);

} // namespace ruvia::platform
