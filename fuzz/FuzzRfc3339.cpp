// RFC 3339 dates: no crash, and what is accepted is in range.
#include "update/Rfc3339.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto t =
        ruvia::update::parse_rfc3339(std::string_view(reinterpret_cast<const char*>(data), size));
    if (t && (t->month < 1 || t->month > 12 || t->day < 1 || t->day > 31 || t->hour > 23 ||
              t->minute > 59 || t->second > 60 || t->nanosecond > 999999999 ||
              t->offset_minutes < -1439 || t->offset_minutes > 1439))
        std::abort();
    return 0;
}
