#pragma once
// The URL Standard's percent-encode sets, percent-encoding of one code point and
// percent-decoding of a byte string.

#include <string>
#include <string_view>

namespace ruvia::url_detail {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

/// Whether c is in the percent-encode set (every set holds the C0 controls and all above
/// U+007E).
inline bool in_set(EncodeSet set, char32_t c) {
    if (c < 0x20 || c > 0x7E)
        return true;
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
        return in_set(EncodeSet::Query, c) || c == '\'';
    case EncodeSet::Path:
        return in_set(EncodeSet::Query, c) || c == '?' || c == '^' || c == '`' || c == '{' ||
               c == '}';
    case EncodeSet::Userinfo:
        return in_set(EncodeSet::Path, c) || c == '/' || c == ':' || c == ';' || c == '=' ||
               c == '@' || (c >= '[' && c <= ']') || c == '|';
    }
    return true;
}

/// Appends "%XX" for each UTF-8 byte of c.
void append_percent_encoded(std::string& out, char32_t c);

/// Appends c, percent-encoded when it is in set. The parser calls this for nearly every code
/// point, so the common case stays inline.
inline void percent_encode(std::string& out, char32_t c, EncodeSet set) {
    if (!in_set(set, c)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    append_percent_encoded(out, c);
}

/// Replaces each "%XX" with the byte it names; a "%" without two hex digits stays.
std::string percent_decode(std::string_view in);

} // namespace ruvia::url_detail
