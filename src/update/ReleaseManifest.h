#pragma once
// The release manifest the update server publishes ("latest.json"), read strictly: exact JSON
// types, a key given twice rejects it, unknown keys are ignored.

#include "core/Result.h"
#include "update/Rfc3339.h"
#include "update/SemVer.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvia::update {

struct PlatformEntry {
    std::string url;
    std::string signature;
};

struct ReleaseManifest {
    SemVer version;
    std::optional<std::string> notes;
    std::optional<DateTime> pub_date;
    std::optional<std::string> pub_date_text;
    /// Present when the manifest has `platforms`; otherwise the top-level url and signature.
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    std::optional<PlatformEntry> universal;
    std::string json_text; ///< the whole manifest as it was received
};

/// Reading a manifest fails in one of two ways: the text is not JSON at all (the whole check
/// ends), or it is JSON but not a valid manifest (the next endpoint is asked).
struct ManifestError {
    bool not_json = false;
    std::string text;
};

struct ManifestResult {
    std::optional<ReleaseManifest> manifest;
    std::optional<ManifestError> error;
};

/// A manifest is a few hundred bytes three levels deep; these bounds leave room for fields the
/// format may gain while keeping a hostile body from driving the reader's memory.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxManifestDepth = 32;

/// A body over kMaxManifestBytes, or nesting arrays and objects deeper than kMaxManifestDepth,
/// is refused before the JSON reader sees it (as a body that cannot be read).
ManifestResult read_release_manifest(std::string_view body);

/// The refusal texts of the two bounds.
std::string manifest_too_large_text();
std::string manifest_too_deep_text();

/// The url and signature for the first candidate key that the manifest has, or the error
/// text naming the candidates.
Result<PlatformEntry> choose_entry(const ReleaseManifest& manifest,
                                   const std::vector<std::string>& candidates, bool custom_target);

} // namespace ruvia::update
