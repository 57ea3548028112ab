#pragma once
// UTF-8 to code points and back, for the parsers and serialisers that work on code points.
// Plain C++; no Qt, no ICU.

#include <cstddef>
#include <string>
#include <string_view>

namespace ruvia::utf8 {

/// What decoding makes of a surrogate (U+D800..U+DFFF) encoded in three bytes.
enum class Surrogates {
    Replace, ///< U+FFFD, as strict UTF-8 requires
    Accept,  ///< the surrogate code point itself (generalised UTF-8)
};

/// Decodes the code point that starts at text[i] (i < text.size()) and moves i past it.
/// An ill-formed sequence yields U+FFFD: a byte that cannot start a sequence is skipped on
/// its own; a truncated sequence consumes its lead and the continuation bytes that were
/// there; an overlong or out-of-range sequence consumes all of its bytes.
char32_t next_code_point(std::string_view text, std::size_t& i,
                         Surrogates surrogates = Surrogates::Replace);

/// Decodes all of text with next_code_point().
std::u32string decode(std::string_view text, Surrogates surrogates = Surrogates::Replace);

/// Appends the UTF-8 encoding of cp (at most U+10FFFF; a surrogate is encoded as it is).
void append(std::string& out, char32_t cp);

/// Encodes code points as UTF-8 with append().
std::string encode(std::u32string_view text);

} // namespace ruvia::utf8
