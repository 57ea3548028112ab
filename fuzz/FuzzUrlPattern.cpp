// URL patterns: any pattern text and any address, no crash; and the glob of window labels
// against a plain reference matcher.
#include "config/Permissions.h"
#include "config/UrlPattern.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool reference_glob(std::string_view p, std::string_view t) {
    if (p.empty())
        return t.empty();
    if (p[0] == '*')
        return reference_glob(p.substr(1), t) || (!t.empty() && reference_glob(p, t.substr(1)));
    return !t.empty() && (p[0] == '?' || p[0] == t[0]) && reference_glob(p.substr(1), t.substr(1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto newline = text.find('\n');
    const std::string_view pattern = text.substr(0, newline);
    const std::string_view url = newline == std::string_view::npos ? "" : text.substr(newline + 1);
    if (auto parsed = ruvia::config::UrlPattern::parse(pattern))
        (void)parsed->matches(url);
    // The reference is exponential: short labels only.
    if (pattern.size() <= 12 && url.size() <= 24 &&
        ruvia::config::glob_matches(pattern, url) != reference_glob(pattern, url))
        std::abort();
    return 0;
}
