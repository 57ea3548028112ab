#include "PngChunks.h"

#include <algorithm>
#include <zlib.h>

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

} // namespace

std::optional<std::vector<PngChunk>> png_chunks(std::span<const std::uint8_t> file) {
    static const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (file.size() < 8 || !std::equal(std::begin(signature), std::end(signature), file.begin())) {
        return std::nullopt;
    }
    std::vector<PngChunk> chunks;
    std::size_t at = 8;
    while (at < file.size()) {
        if (file.size() - at < 12)
            return std::nullopt;
        const std::uint32_t length = be32(&file[at]);
        if (file.size() - at - 12 < length)
            return std::nullopt;
        const std::uint8_t* type_and_data = &file[at + 4];
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), type_and_data, length + 4);
        if (crc != be32(type_and_data + 4 + length))
            return std::nullopt;
        chunks.push_back(
            {std::string(reinterpret_cast<const char*>(type_and_data), 4),
             std::vector<std::uint8_t>(type_and_data + 4, type_and_data + 4 + length)});
        at += 12 + length;
        if (chunks.back().type == "IEND")
            break;
    }
    if (at != file.size())
        return std::nullopt;
    return chunks;
}

std::optional<PngHeader> png_header(std::span<const std::uint8_t> file) {
    const auto chunks = png_chunks(file);
    if (!chunks || chunks->empty() || chunks->front().type != "IHDR" ||
        chunks->front().data.size() != 13) {
        return std::nullopt;
    }
    const std::vector<std::uint8_t>& d = chunks->front().data;
    return PngHeader{be32(&d[0]), be32(&d[4]), d[8], d[9], d[12]};
}
