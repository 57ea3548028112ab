#pragma once
// Standard base64 (RFC 4648, "+" and "/", canonical "=" padding) decoding.

#include "core/Result.h"

#include <string>
#include <string_view>

namespace ruvia::update {

/// Decodes standard base64. Errors: "Invalid symbol <byte>, offset <n>.", "Invalid input
/// length.", "Invalid last symbol <byte>, offset <n>.", "Invalid padding".
Result<std::string> base64_decode(std::string_view text);

} // namespace ruvia::update
