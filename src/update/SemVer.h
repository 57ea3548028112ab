#pragma once
// Semantic Versioning 2.0.0 (https://semver.org/): strict parsing, canonical text and the
// precedence order, extended by build metadata as a last key so that two different release
// texts never compare equal.

#include "core/Result.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace ruvia::update {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;   ///< pre-release identifiers without "-", empty when none
    std::string build; ///< build metadata without "+", empty when none

    /// Parses exactly "MAJOR.MINOR.PATCH[-PRE][+BUILD]" (no leading "v", no blanks).
    static Result<SemVer> parse(std::string_view text);
    std::string to_string() const;

    /// Precedence; when major, minor, patch and pre-release are equal the build metadata
    /// decides (none lowest, identifiers in order, digits-only lower than others, numbers by
    /// value and then more leading zeros higher, a shorter prefix list lower).
    friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
    friend bool operator==(const SemVer& a, const SemVer& b) {
        return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.pre == b.pre &&
               a.build == b.build;
    }
};

/// Removes every leading "v" (the manifest's "v0.4.0" is version 0.4.0).
std::string_view strip_leading_v(std::string_view text);

} // namespace ruvia::update
