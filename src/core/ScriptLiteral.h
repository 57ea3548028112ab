#pragma once
// Writing a text as a JavaScript string literal that the page's parser reads back exactly.

#include <string>
#include <string_view>

namespace ruvia {

/// text between double quotes, characters as they are (UTF-8) except: `\"`, `\\`, `\t`, `\r`,
/// `\n`; NUL as `\0`, or `\u{0}` when an ASCII digit follows (where `\0` would start a legacy
/// octal escape); and every other character of the general categories Cc, Cf, Cs, Co, Cn, Zl,
/// Zp and Zs (but the ASCII space), and every Grapheme_Extend character, as `\u{hex}` in lower
/// case without leading zeros. The input is UTF-8; a surrogate code point encoded in it (as a
/// page's lone surrogate arrives in WTF-8) is written `\u{d800}`..`\u{dfff}`, so the page gets
/// back the same UTF-16 string; any other ill-formed byte sequence becomes U+FFFD.
std::string script_literal(std::string_view text);

} // namespace ruvia
