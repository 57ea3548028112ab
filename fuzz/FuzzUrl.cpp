// URL parsing: no crash, and a parsed URL's serialisation parses back to itself.
#include "core/Url.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first line is the base, the rest the input, so that relative resolution is reached.
    const auto newline = text.find('\n');
    const std::string_view base_text =
        newline == std::string_view::npos ? "" : text.substr(0, newline);
    const std::string_view input =
        newline == std::string_view::npos ? text : text.substr(newline + 1);
    const auto base = ruvia::Url::parse(base_text);
    const auto url = ruvia::Url::parse(input, base ? &base.value() : nullptr);
    if (!url)
        return 0;
    const std::string href = url->serialize();
    const auto again = ruvia::Url::parse(href);
    if (!again || again->serialize() != href)
        std::abort();
    (void)url->origin().serialize();
    return 0;
}
