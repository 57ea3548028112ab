#include "PngEncoder.h"

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <zlib.h>

namespace ruvia::imagegen {
namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_chunk(std::vector<std::uint8_t>& out, std::string_view type,
               const std::vector<std::uint8_t>& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t type_at = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out.data() + type_at, static_cast<uInt>(out.size() - type_at));
    put_u32(out, static_cast<std::uint32_t>(crc));
}

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Filters one row with filter type `type` (0 to 4) into `out` (without the type byte).
void filter_row(int type, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n,
                std::uint8_t* out) {
    constexpr std::size_t bpp = 4;
    for (std::size_t i = 0; i < n; ++i) {
        const int x = row[i];
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int b = prev ? prev[i] : 0;
        const int c = (prev && i >= bpp) ? prev[i - bpp] : 0;
        int predicted = 0;
        switch (type) {
        case 1:
            predicted = a;
            break;
        case 2:
            predicted = b;
            break;
        case 3:
            predicted = (a + b) / 2;
            break;
        case 4:
            predicted = paeth(a, b, c);
            break;
        default:
            break;
        }
        out[i] = static_cast<std::uint8_t>(x - predicted);
    }
}

} // namespace

std::vector<std::uint8_t> encode_png(const Raster& raster) {
    const std::size_t stride = static_cast<std::size_t>(raster.width) * 4;
    if (raster.width <= 0 || raster.height <= 0 ||
        raster.rgba.size() != stride * static_cast<std::size_t>(raster.height)) {
        throw std::invalid_argument("raster size does not match its pixels");
    }

    // Each row takes the filter whose output has the smallest sum of absolute values (as
    // signed bytes): the usual heuristic, and deterministic.
    std::vector<std::uint8_t> filtered;
    filtered.reserve((stride + 1) * static_cast<std::size_t>(raster.height));
    std::vector<std::uint8_t> candidate(stride);
    std::vector<std::uint8_t> best(stride);
    for (int y = 0; y < raster.height; ++y) {
        const std::uint8_t* row = raster.rgba.data() + stride * static_cast<std::size_t>(y);
        const std::uint8_t* prev = y > 0 ? row - stride : nullptr;
        int best_type = 0;
        long best_cost = -1;
        for (int type = 0; type <= 4; ++type) {
            filter_row(type, row, prev, stride, candidate.data());
            long cost = 0;
            for (std::uint8_t v : candidate)
                cost += v < 128 ? v : 256 - v;
            if (best_cost < 0 || cost < best_cost) {
                best_cost = cost;
                best_type = type;
                best.swap(candidate);
            }
        }
        filtered.push_back(static_cast<std::uint8_t>(best_type));
        filtered.insert(filtered.end(), best.begin(), best.end());
    }

    uLongf packed_size = compressBound(static_cast<uLong>(filtered.size()));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, filtered.data(), static_cast<uLong>(filtered.size()),
                  9) != Z_OK) {
        throw std::runtime_error("zlib could not compress the image");
    }
    packed.resize(packed_size);

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    put_u32(header, static_cast<std::uint32_t>(raster.width));
    put_u32(header, static_cast<std::uint32_t>(raster.height));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // depth 8, RGBA, deflate, adaptive, no interlace
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", {});
    return png;
}

} // namespace ruvia::imagegen
