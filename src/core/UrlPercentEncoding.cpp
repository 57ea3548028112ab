/*
 * Converts between characters and their "%XX" form, working on UTF-8 bytes in both directions.
 */
#include "core/UrlPercentEncoding.h"

#include "core/UrlCodePoints.h"
#include "core/Utf8.h"

#include <cstddef>

namespace ruvia::url_detail {

void append_percent_encoded(std::string& out, char32_t c) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string bytes;
    utf8::append(bytes, c);
    // One code point can give several triplets: U+00E9 is the bytes C3 A9 and becomes "%C3%A9".
    for (unsigned char b : bytes) {
        out.push_back('%');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
}

std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        // Both digits must lie within the input, so a trailing "%4" is copied as it stands; "%41"
        // gives 4 * 16 + 1 = 65, "A".
        if (c == '%' && i + 2 < in.size() && is_hex(static_cast<unsigned char>(in[i + 1])) &&
            is_hex(static_cast<unsigned char>(in[i + 2]))) {
            out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(in[i + 1])) * 16 +
                                            hex_value(static_cast<unsigned char>(in[i + 2]))));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace ruvia::url_detail
