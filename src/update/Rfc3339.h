#pragma once
// RFC 3339 date-time (section 5.6): full-date "T" full-time, with "T" and "Z" in either case.

#include "core/Result.h"

#include <cstdint>
#include <string_view>

namespace ruvia::update {

struct DateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;               ///< 60 for a leap second
    std::uint32_t nanosecond = 0; ///< fraction, truncated to nanoseconds
    int offset_minutes = 0;       ///< local offset east of UTC
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

/// Parses an RFC 3339 date-time; the error text says what is wrong and where.
Result<DateTime> parse_rfc3339(std::string_view text);

} // namespace ruvia::update
