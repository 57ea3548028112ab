#pragma once

#include <string>
#include <string_view>

namespace ruvia::config {

/// The hosts that Windows integrated sign-in (Negotiate, NTLM) may answer without asking: the
/// organisation's domain and its subdomains, in the web engine's allow-list form
/// ("ruvia.example,*.ruvia.example"). A leading "*" alone would also admit "otherruvia.example",
/// so the subdomains are written with their dot. Empty for an empty domain (nobody).
std::string auth_server_allowlist(std::string_view organisation_domain);

} // namespace ruvia::config
