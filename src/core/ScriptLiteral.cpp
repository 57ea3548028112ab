#include "core/ScriptLiteral.h"

#include "core/Utf8.h"

#include <cstdio>
#include <unicode/uchar.h>

namespace ruvia {
namespace {

bool needs_code_point_escape(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    switch (u_charType(cp)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return true;
    case U_SPACE_SEPARATOR:
        return c != U' ';
    default:
        return u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND) != 0;
    }
}

} // namespace

std::string script_literal(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    std::size_t i = 0;
    while (i < text.size()) {
        // A surrogate encoded in three bytes stands for itself (generalised UTF-8) and is
        // escaped below; anything else ill-formed becomes U+FFFD.
        const char32_t c = utf8::next_code_point(text, i, utf8::Surrogates::Accept);
        switch (c) {
        case U'"':
            out += "\\\"";
            continue;
        case U'\\':
            out += "\\\\";
            continue;
        case U'\t':
            out += "\\t";
            continue;
        case U'\r':
            out += "\\r";
            continue;
        case U'\n':
            out += "\\n";
            continue;
        case 0: {
            const bool digit_follows = i < text.size() && text[i] >= '0' && text[i] <= '9';
            out += digit_follows ? "\\u{0}" : "\\0";
            continue;
        }
        default:
            break;
        }
        if (needs_code_point_escape(c)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
            out += buf;
        } else {
            utf8::append(out, c);
        }
    }
    out += '"';
    return out;
}

} // namespace ruvia
