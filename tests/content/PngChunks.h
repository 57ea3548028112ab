#pragma once
// A small PNG container reader for the tests: the chunk sequence with CRCs checked, and the
// header fields. Independent of the encoder under test.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct PngChunk {
    std::string type;
    std::vector<std::uint8_t> data;
};

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;
    int interlace = 0;
};

/// The chunks of a PNG file in order, or nullopt if the signature, a length or a CRC is wrong
/// or bytes follow IEND.
std::optional<std::vector<PngChunk>> png_chunks(std::span<const std::uint8_t> file);

/// The IHDR fields of a well-formed PNG file whose first chunk is IHDR.
std::optional<PngHeader> png_header(std::span<const std::uint8_t> file);
