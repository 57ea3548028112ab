#pragma once
// The URL Standard's basic URL parser, one function for each state of its state machine.

#include "core/Result.h"
#include "core/Url.h"

#include <string_view>

namespace ruvia::url_detail {

/// Parses input (UTF-8) against base when given; Url::parse's work.
Result<Url> basic_parse(std::string_view input, const Url* base);

} // namespace ruvia::url_detail
