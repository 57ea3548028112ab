#pragma once

#include <cstdint>
#include <vector>

namespace ruvia::imagegen {

/// Straight (not premultiplied) RGBA pixels, 4 bytes a pixel, rows top to bottom.
struct Raster {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

/// Encodes a raster as an 8-bit RGBA PNG (colour type 6) with exactly the chunks IHDR, one
/// IDAT and IEND. No ancillary chunk (time, gamma, text) is written, the filter of each row is
/// chosen by a fixed rule and zlib runs at a fixed level, so the same raster always gives the
/// same bytes.
std::vector<std::uint8_t> encode_png(const Raster& raster);

} // namespace ruvia::imagegen
