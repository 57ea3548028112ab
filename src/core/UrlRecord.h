#pragma once
// The URL record the parser works on: the path as a list of segments (or one opaque path),
// converted from and to the serialised form the public Url holds.

#include "core/Url.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ruvia::url_detail {

struct UrlRecord {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::vector<std::string> path;
    bool opaque = false;
    std::string opaque_path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool special() const { return default_port(scheme).has_value() || scheme == "file"; }
};

UrlRecord to_record(const Url& url);
Url from_record(UrlRecord record);

} // namespace ruvia::url_detail
