#include "update/ReleaseManifest.h"

#include "core/Url.h"

#include <nlohmann/json.hpp>
#include <set>

namespace ruvia::update {
namespace {

using nlohmann::json;

Error invalid_type(const std::string& key, const char* expected) {
    return make_error("invalid type for `" + key + "`: expected " + expected);
}
Error missing(const std::string& key) {
    return make_error("missing field `" + key + "`");
}

// Optional string field: absent or null is none.
Result<std::optional<std::string>> optional_string(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return std::optional<std::string>{};
    if (!it->is_string())
        return invalid_type(key, "a string");
    return std::optional<std::string>{it->get<std::string>()};
}

Result<PlatformEntry> read_entry(const json& obj, const std::string& where) {
    if (!obj.is_object())
        return invalid_type(where, "an object with `url` and `signature`");
    auto url = obj.find("url");
    if (url == obj.end())
        return missing("url");
    if (!url->is_string())
        return invalid_type("url", "a string");
    auto parsed = Url::parse(url->get<std::string>());
    if (!parsed)
        return parsed.error();
    auto sig = obj.find("signature");
    if (sig == obj.end())
        return missing("signature");
    if (!sig->is_string())
        return invalid_type("signature", "a string");
    // The serialised form is what the HTTP client is given: always ASCII and percent-encoded.
    return PlatformEntry{parsed->serialize(), sig->get<std::string>()};
}

// The version is `version`, or `name` in older manifests; never both.
Result<SemVer> read_version(const json& doc) {
    const bool has_version = doc.contains("version"), has_name = doc.contains("name");
    if (has_version && has_name)
        return make_error("duplicate field `version`");
    if (!has_version && !has_name)
        return missing("version");
    const auto& v = doc.at(has_version ? "version" : "name");
    if (!v.is_string())
        return invalid_type("version", "a string");
    return SemVer::parse(strip_leading_v(v.get_ref<const std::string&>()));
}

Status read_pub_date(const json& doc, ReleaseManifest& m) {
    auto date = optional_string(doc, "pub_date");
    if (!date)
        return date.error();
    if (*date) {
        auto d = parse_rfc3339(**date);
        if (!d)
            return make_error("invalid value for `pub_date`: " + d.error().text);
        m.pub_date = *d;
        m.pub_date_text = *date;
    }
    return {};
}

Result<std::map<std::string, PlatformEntry>> read_platforms(const json& platforms) {
    if (!platforms.is_object())
        return invalid_type("platforms", "an object");
    std::map<std::string, PlatformEntry> entries;
    for (auto it = platforms.begin(); it != platforms.end(); ++it) {
        auto entry = read_entry(it.value(), it.key());
        if (!entry)
            return entry.error();
        entries.emplace(it.key(), *entry);
    }
    return entries;
}

// One download for every platform: the top-level `url` and `signature`.
Result<PlatformEntry> read_universal(const json& doc) {
    auto url = optional_string(doc, "url");
    if (!url)
        return url.error();
    auto sig = optional_string(doc, "signature");
    if (!sig)
        return sig.error();
    if (!*url)
        return make_error("the `url` field was not set on the updater response");
    if (!*sig)
        return make_error("the `signature` field was not set on the updater response");
    auto u = Url::parse(**url);
    if (!u)
        return u.error();
    return PlatformEntry{u->serialize(), **sig};
}

Result<ReleaseManifest> read_object(const json& doc) {
    if (!doc.is_object())
        return make_error("invalid type: expected the release manifest object");
    ReleaseManifest m;
    auto version = read_version(doc);
    if (!version)
        return version.error();
    m.version = *version;
    auto notes = optional_string(doc, "notes");
    if (!notes)
        return notes.error();
    m.notes = *notes;
    if (auto s = read_pub_date(doc, m); !s)
        return s.error();
    if (auto p = doc.find("platforms"); p != doc.end() && !p->is_null()) {
        auto platforms = read_platforms(*p);
        if (!platforms)
            return platforms.error();
        m.platforms = std::move(*platforms);
    } else {
        auto universal = read_universal(doc);
        if (!universal)
            return universal.error();
        m.universal = std::move(*universal);
    }
    return m;
}

// The deepest nesting of arrays and objects, counted outside strings; stops counting once
// past the limit. Unbalanced brackets are left to the JSON reader.
bool nests_deeper_than(std::string_view body, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : body) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace

std::string manifest_too_large_text() {
    return "the release manifest is larger than " + std::to_string(kMaxManifestBytes) + " bytes";
}

std::string manifest_too_deep_text() {
    return "the release manifest nests arrays or objects deeper than " +
           std::to_string(kMaxManifestDepth) + " levels";
}

ManifestResult read_release_manifest(std::string_view body) {
    if (body.size() > kMaxManifestBytes)
        return {std::nullopt, ManifestError{true, manifest_too_large_text()}};
    if (nests_deeper_than(body, kMaxManifestDepth))
        return {std::nullopt, ManifestError{true, manifest_too_deep_text()}};
    // The parser keeps the last of two equal keys; the callback notices the first repeat.
    std::vector<std::set<std::string>> open_objects;
    std::optional<std::string> duplicate;
    json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
            open_objects.emplace_back();
            break;
        case json::parse_event_t::object_end:
            if (!open_objects.empty())
                open_objects.pop_back();
            break;
        case json::parse_event_t::key:
            if (!open_objects.empty() &&
                !open_objects.back().insert(parsed.get<std::string>()).second && !duplicate)
                duplicate = parsed.get<std::string>();
            break;
        default:
            break;
        }
        return true;
    };
    json doc = json::parse(body.begin(), body.end(), watch, /*allow_exceptions=*/false);
    if (doc.is_discarded()) {
        // Parse again without the callback only to obtain the reader's message.
        try {
            json reparsed = json::parse(body.begin(), body.end());
            (void)reparsed;
        } catch (const json::exception& e) {
            return {std::nullopt, ManifestError{true, e.what()}};
        }
        return {std::nullopt, ManifestError{true, "invalid JSON"}};
    }
    if (duplicate)
        return {std::nullopt, ManifestError{false, "duplicate field `" + *duplicate + "`"}};
    auto m = read_object(doc);
    if (!m)
        return {std::nullopt, ManifestError{false, m.error().text}};
    m->json_text = std::string(body);
    return {std::move(m).value(), std::nullopt};
}

Result<PlatformEntry> choose_entry(const ReleaseManifest& manifest,
                                   const std::vector<std::string>& candidates, bool custom_target) {
    for (const auto& key : candidates) {
        if (!manifest.platforms)
            return *manifest.universal;
        if (auto it = manifest.platforms->find(key); it != manifest.platforms->end())
            return it->second;
    }
    if (custom_target && !candidates.empty())
        return make_error("the platform `" + candidates.front() +
                          "` was not found in the response `platforms` object");
    std::string list = "[";
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i)
            list += ", ";
        list += "\"" + candidates[i] + "\"";
    }
    list += "]";
    return make_error("None of the fallback platforms `" + list +
                      "` were found in the response `platforms` object");
}

} // namespace ruvia::update
