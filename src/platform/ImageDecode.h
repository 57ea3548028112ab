#pragma once
// Decoding encoded images (PNG and the other formats Qt reads) into the shell's image value.
// The decoder is a library of its own (ruvia_platform_image, over Qt Gui) that only the real
// platform and the program link; code above the platform is handed an ImageDecoder instead.

#include "core/Image.h"
#include "core/Result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace ruvia::platform {

/// Decodes encoded image bytes into RGBA.
Result<Image> decode_image(std::span<const std::uint8_t> bytes);

/// decode_image for bytes from outside: refused before decoding when the bytes or the size in
/// the image's header exceed bounds.
Result<Image> decode_image(std::span<const std::uint8_t> bytes, const ImageBounds& bounds);

/// A decoder as a value: bytes from outside come with their bounds, the program's own images
/// without. The program hands out image_decoder(); unit tests hand a stand-in.
using ImageDecoder = std::function<Result<Image>(std::span<const std::uint8_t> bytes,
                                                 const std::optional<ImageBounds>& bounds)>;

/// The two decode_image overloads as an ImageDecoder.
ImageDecoder image_decoder();

} // namespace ruvia::platform
