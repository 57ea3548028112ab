// Versions: a parsed version writes out to a text that parses to an equal version.
#include "update/SemVer.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto a = ruvia::update::SemVer::parse(ruvia::update::strip_leading_v(text));
    if (!a)
        return 0;
    const auto b = ruvia::update::SemVer::parse(a->to_string());
    if (!b || !(*a == *b) || (*a <=> *b) != 0)
        std::abort();
    return 0;
}
