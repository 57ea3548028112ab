// The reader of page JSON: bounded, no crash, and what it writes reads back the same.
#include "bridge/PageJson.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = ruvia::bridge::parse_page_json(text);
    if (!value)
        return 0;
    const std::string written = ruvia::bridge::page_json_text(value.value());
    const auto again = ruvia::bridge::parse_page_json(written);
    if (!again || again.value() != value.value() ||
        ruvia::bridge::page_json_text(again.value()) != written)
        std::abort();
    return 0;
}
