#pragma once
// Template variables in an updater endpoint: {{current_version}}, {{target}}, {{arch}} and
// {{bundle_type}}, in the URL's WHATWG serialisation (where a path shows them percent-encoded).

#include "core/Result.h"

#include <string>
#include <string_view>

namespace ruvia::update {

struct EndpointValues {
    std::string current_version; ///< canonical text; encoded here
    std::string target;          ///< custom target key, else the OS name
    std::string arch;
    std::string bundle_type; ///< package kind name, else "unknown"
};

/// The version with bytes 0x00-0x1F, 0x7F, "+" and non-ASCII bytes percent-encoded.
std::string encode_version(std::string_view version);

/// The endpoint with its variables replaced, as a serialised URL; or the URL parser's message.
Result<std::string> expand_endpoint(std::string_view endpoint, const EndpointValues& values);

} // namespace ruvia::update
