// base64: no crash; decoded bytes are at most three quarters of the text.
#include "update/Base64.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes =
        ruvia::update::base64_decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (bytes && bytes->size() > size / 4 * 3 + 3)
        std::abort();
    return 0;
}
