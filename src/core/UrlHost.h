#pragma once
// The URL Standard's host parser: IPv6 in brackets, opaque hosts of non-special URLs, and
// domains (UTS 46 to ASCII from ICU) that may turn out to be IPv4 addresses.

#include "core/Result.h"

#include <string>
#include <string_view>

namespace ruvia::url_detail {

/// The serialised host ("[::1]", "127.0.0.1", "example.org"), or an "invalid URL: …" error.
Result<std::string> parse_host(std::u32string_view in, bool not_special);

/// The error the URL parser reports, "invalid URL: " and what failed.
Error url_error(std::string_view what);

} // namespace ruvia::url_detail
