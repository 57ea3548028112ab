#pragma once
// The JSON reader and writer for what pages send: bounded in size and depth before anything
// walks it, and faithful to lone surrogates, which JavaScript strings may hold and JSON.stringify
// writes as "\udXXX" escapes.

#include "core/Result.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace ruvia::bridge {

/// The largest JSON text a page may send as the arguments of one call. A badge image of the
/// largest accepted size, written as an array of byte values, fits in it.
inline constexpr std::size_t page_json_max_bytes = 1024 * 1024;
/// The deepest nesting of arrays and objects a page may send (the argument object is level 1).
inline constexpr std::size_t page_json_max_depth = 64;

/// The JSON text of a reply that carries no value.
inline constexpr std::string_view null_json = "null";

/// Parses a page's JSON text. A lone surrogate escape ("\ud83d" without its pair) is kept in the
/// string as the surrogate's three-byte (generalised UTF-8) form. The error text describes the
/// first problem: a text too large or too deep (found before any value is built), or a syntax
/// error with its byte offset.
Result<nlohmann::json> parse_page_json(std::string_view text);

/// The first lone surrogate of a string read by parse_page_json (its code point), or 0.
char32_t first_lone_surrogate(std::string_view text);

/// JSON text of value, escaped to ASCII, with lone surrogates written back as "\udXXX". value
/// must come from parse_page_json (its depth is bounded).
std::string page_json_text(const nlohmann::json& value);

} // namespace ruvia::bridge
