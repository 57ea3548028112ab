// The script literal: for any bytes, a double-quoted literal with no raw quote, backslash,
// control character or line terminator left inside it.
#include "core/ScriptLiteral.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string out =
        ruvia::script_literal(std::string_view(reinterpret_cast<const char*>(data), size));
    if (out.size() < 2 || out.front() != '"' || out.back() != '"')
        std::abort();
    for (std::size_t i = 1; i + 1 < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c == '\\') {
            ++i; // an escape: the next character is part of it
            continue;
        }
        if (c == '"' || c < 0x20 || c == 0x7F)
            std::abort();
        // U+2028 and U+2029 end a line in older script parsers.
        if (c == 0xE2 && i + 2 < out.size() && static_cast<unsigned char>(out[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(out[i + 2]) & 0xFE) == 0xA8)
            std::abort();
    }
    return 0;
}
