// URL patterns: any pattern text and any address, no crash; and the glob of window labels
// against a plain reference matcher.
#include "config/Permissions.h"
#include "config/UrlPattern.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

/// The textbook table: match[i][j] when the first i pattern characters match the first j.
bool reference_glob(std::string_view p, std::string_view t) {
    std::vector<std::vector<char>> match(p.size() + 1, std::vector<char>(t.size() + 1, 0));
    match[0][0] = 1;
    for (std::size_t i = 1; i <= p.size(); ++i) {
        for (std::size_t j = 0; j <= t.size(); ++j) {
            if (p[i - 1] == '*')
                match[i][j] = match[i - 1][j] || (j > 0 && match[i][j - 1]);
            else
                match[i][j] =
                    j > 0 && match[i - 1][j - 1] && (p[i - 1] == '?' || p[i - 1] == t[j - 1]);
        }
    }
    return match[p.size()][t.size()] != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto newline = text.find('\n');
    const std::string_view pattern = text.substr(0, newline);
    const std::string_view url = newline == std::string_view::npos ? "" : text.substr(newline + 1);
    if (auto parsed = ruvia::config::UrlPattern::parse(pattern))
        (void)parsed->matches(url);
    if (pattern.size() <= 256 && url.size() <= 256 &&
        ruvia::config::glob_matches(pattern, url) != reference_glob(pattern, url))
        std::abort();
    return 0;
}
