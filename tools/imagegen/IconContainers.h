#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ruvia::imagegen {

/// One PNG-encoded image of an icon, with its edge length in pixels.
struct IconImage {
    int size = 0;
    std::vector<std::uint8_t> png;
};

/// A Windows .ico file: ICONDIR, one 16-byte entry per image (32 bits a pixel; 256 is written
/// as 0), then the PNG streams in the order given. Windows Vista and later read PNG entries.
std::vector<std::uint8_t> encode_ico(const std::vector<IconImage>& images);

/// One element of an Apple icon family: a four-character type and its PNG data.
struct IcnsElement {
    std::string type; ///< four characters, e.g. "ic07"
    std::vector<std::uint8_t> png;
};

/// An Apple .icns file: the 'icns' header with the total length, then each element as its
/// type, its length (header included, big-endian) and its data.
std::vector<std::uint8_t> encode_icns(const std::vector<IcnsElement>& elements);

} // namespace ruvia::imagegen
