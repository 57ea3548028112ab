#pragma once
// The URL Standard's IPv6 parser and serialiser, for the text between a host's brackets.

#include <optional>
#include <string>
#include <string_view>

namespace ruvia::url_detail {

/// The serialised address in brackets ("[2001:db8::1]"), or nothing when in is no valid
/// IPv6 address.
std::optional<std::string> parse_ipv6(std::u32string_view in);

} // namespace ruvia::url_detail
