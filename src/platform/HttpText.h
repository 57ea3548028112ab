#pragma once
// The small text rules of HTTP/1.1 that the answer's parser, the Qt client and the updater's
// request checks share.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace ruvia::platform {

/// Whether name is an HTTP token (a field name, a method): letters, digits and "!#$%&'*+-.^_`|~".
inline bool http_token(std::string_view name) {
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    if (name.empty())
        return false;
    for (char c : name) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && extra.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

/// Whether two field names are the same, ASCII letters compared without case.
inline bool http_name_is(std::string_view name, std::string_view wanted) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::equal(name.begin(), name.end(), wanted.begin(), wanted.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

/// A bound in bytes as the error texts give it: "64 KiB", or "1000 bytes".
inline std::string byte_size_text(std::uint64_t bytes) {
    return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB"
                             : std::to_string(bytes) + " bytes";
}

} // namespace ruvia::platform
