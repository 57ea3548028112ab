#pragma once
// The code-point classes the URL parser and the host parser test, over UTF-32 input.

#include "core/Utf8.h"

#include <string>
#include <string_view>

namespace ruvia::url_detail {

/// Past the end of the input.
inline constexpr char32_t eof = 0xFFFFFFFF;

/// Decodes UTF-8; an ill-formed sequence (and an encoded surrogate) becomes U+FFFD, the way a
/// JavaScript string would present the same bytes after USVString conversion.
inline std::u32string decode_utf8(std::string_view in) {
    return utf8::decode(in, utf8::Surrogates::Replace);
}

inline bool is_alpha(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
inline bool is_hex(char32_t c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int hex_value(char32_t c) {
    if (is_digit(c))
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    return static_cast<int>(c - 'A' + 10);
}
inline char32_t to_lower(char32_t c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

} // namespace ruvia::url_detail
