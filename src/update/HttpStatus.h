#pragma once
// Reason phrases of the HTTP status codes (IANA registry), for error texts.

#include <string>
#include <string_view>

namespace ruvia::update {

/// The standard reason phrase, or empty when the code has none.
std::string_view reason_phrase(int status);
/// "404 Not Found"; "599 <unknown status code>" for a code without a phrase.
std::string status_text(int status);

} // namespace ruvia::update
