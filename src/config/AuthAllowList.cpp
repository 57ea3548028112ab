#include "config/AuthAllowList.h"

#include <algorithm>
#include <cctype>

namespace ruvia::config {

std::string auth_server_allowlist(std::string_view organisation_domain) {
    std::string domain(organisation_domain);
    while (!domain.empty() && domain.back() == '.') {
        domain.pop_back();
    }
    while (!domain.empty() && domain.front() == '.') {
        domain.erase(domain.begin());
    }
    std::transform(domain.begin(), domain.end(), domain.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool well_formed = std::all_of(domain.begin(), domain.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '-' || c == '.';
    });
    if (domain.empty() || !well_formed) {
        return {};
    }
    return domain + ",*." + domain;
}

} // namespace ruvia::config
