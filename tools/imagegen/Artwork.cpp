#include "Artwork.h"

#include <algorithm>
#include <cmath>

namespace ruvia::imagegen {
namespace {

constexpr int samples_per_axis = 16;

struct Rgb {
    int r, g, b;
};
constexpr Rgb gradient_top{0x00, 0x7e, 0xfb};
constexpr Rgb gradient_bottom{0x00, 0x29, 0x55};

// Only +, −, ×, / and sqrt below: IEEE 754 rounds them exactly, so the pixels are the same on
// every conforming machine (no libm transcendental functions, whose last bits may differ).
bool inside_mark(const MarkGeometry& m, double dx, double dy, double sqrt3) {
    const double d2 = dx * dx + dy * dy;
    if (d2 >= m.inner_from * m.inner_from && d2 < m.inner_to * m.inner_to)
        return true;
    if (d2 < m.outer_from * m.outer_from || d2 >= m.outer_to * m.outer_to)
        return false;
    // Twice the distance from the line through the centre in the direction of 150°
    // (image rows grow downwards): |dy·√3 − dx|.
    return std::fabs(dy * sqrt3 - dx) >= m.gap_width;
}

std::uint8_t mix(int from, int to, double t) {
    return static_cast<std::uint8_t>(std::lround(from + (to - from) * t));
}

} // namespace

MarkGeometry start_page_mark() {
    return {168, 42, 56, 69, 83, 11};
}

MarkGeometry icon_mark() {
    return {192, 45, 59, 73, 87, 11};
}

MarkGeometry icon_mark_at(int size) {
    const MarkGeometry base = icon_mark();
    const double k = static_cast<double>(size) / base.size;
    return {size,
            base.inner_from * k,
            base.inner_to * k,
            base.outer_from * k,
            base.outer_to * k,
            base.gap_width * k};
}

Raster render_mark(const MarkGeometry& m) {
    Raster out{m.size, m.size,
               std::vector<std::uint8_t>(static_cast<std::size_t>(m.size) * m.size * 4)};
    const double sqrt3 = std::sqrt(3.0);
    const double centre = m.size / 2.0;
    const double top = centre - m.outer_to;
    const double height = 2 * m.outer_to;
    constexpr int samples = samples_per_axis * samples_per_axis;
    for (int y = 0; y < m.size; ++y) {
        const double t = std::clamp((y + 0.5 - top) / height, 0.0, 1.0);
        for (int x = 0; x < m.size; ++x) {
            int covered = 0;
            for (int sy = 0; sy < samples_per_axis; ++sy) {
                const double dy = y + (sy + 0.5) / samples_per_axis - centre;
                for (int sx = 0; sx < samples_per_axis; ++sx) {
                    const double dx = x + (sx + 0.5) / samples_per_axis - centre;
                    covered += inside_mark(m, dx, dy, sqrt3) ? 1 : 0;
                }
            }
            const int alpha = (covered * 255 + samples / 2) / samples;
            if (alpha == 0)
                continue;
            std::uint8_t* p = out.rgba.data() + (static_cast<std::size_t>(y) * m.size + x) * 4;
            p[0] = mix(gradient_top.r, gradient_bottom.r, t);
            p[1] = mix(gradient_top.g, gradient_bottom.g, t);
            p[2] = mix(gradient_top.b, gradient_bottom.b, t);
            p[3] = static_cast<std::uint8_t>(alpha);
        }
    }
    return out;
}

Raster render_unread_badge() {
    constexpr int size = 32;
    Raster out{size, size, std::vector<std::uint8_t>(size * size * 4)};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Twice the offsets keep the half-pixel centres in integers: (2x + 1 − 32)².
            const int dx2 = 2 * x + 1 - size;
            const int dy2 = 2 * y + 1 - size;
            const int d2_times4 = dx2 * dx2 + dy2 * dy2;
            std::uint8_t* p = out.rgba.data() + (static_cast<std::size_t>(y) * size + x) * 4;
            if (d2_times4 <= 4 * 11 * 11) {
                p[0] = 0xdc;
                p[1] = 0x26;
                p[2] = 0x26;
                p[3] = 0xff;
            } else if (d2_times4 <= 4 * 14 * 14) {
                p[0] = 0xff;
                p[1] = 0xff;
                p[2] = 0xff;
                p[3] = 0xff;
            }
        }
    }
    return out;
}

} // namespace ruvia::imagegen
