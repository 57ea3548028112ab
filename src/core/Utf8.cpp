/*
 * Converts text between UTF-8 bytes and code points. decode() repeats next_code_point() until the
 * bytes run out and encode() repeats append(); the only state between steps is the index the
 * caller passes by reference. Ill-formed input never stops the work: it turns into U+FFFD, and as
 * each step takes at least one byte, decoding ends on any input.
 */
#include "core/Utf8.h"

namespace ruvia::utf8 {

namespace {
constexpr char32_t replacement = 0xFFFD;
}

char32_t next_code_point(std::string_view text, std::size_t& i, Surrogates surrogates) {
    const auto b0 = static_cast<unsigned char>(text[i++]);
    if (b0 < 0x80)
        return b0;
    int need = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1Fu;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0Fu;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07u;
        min = 0x10000;
    } else {
        return replacement;
    }
    // A byte that is no continuation stays unread and starts the next code point: E2 82 41 gives
    // U+FFFD, then 'A'.
    for (int k = 0; k < need; ++k) {
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return replacement;
        cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3Fu);
    }
    // E0 80 AF decodes to 0x2F, below the three-byte minimum 0x800; F4 90 80 80 gives 0x110000,
    // above the limit.
    if (cp < min || cp > 0x10FFFF)
        return replacement;
    if (surrogates == Surrogates::Replace && cp >= 0xD800 && cp <= 0xDFFF)
        return replacement;
    return cp;
}

std::u32string decode(std::string_view text, Surrogates surrogates) {
    std::u32string out;
    // Each code point takes at least one byte, so this is enough for any text.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size())
        out.push_back(next_code_point(text, i, surrogates));
    return out;
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text)
        append(out, c);
    return out;
}

} // namespace ruvia::utf8
