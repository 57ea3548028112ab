#pragma once
// Where the shell serves its embedded content: a custom secure scheme, and a host name under
// which the web view reaches the same content over http(s).

#include <string_view>

namespace ruvia::platform {

inline constexpr std::string_view local_scheme = "ruvia";
inline constexpr std::string_view local_host = "ruvia.localhost";
/// The main window's first page.
inline constexpr std::string_view start_url = "ruvia://localhost/index.html";

} // namespace ruvia::platform
