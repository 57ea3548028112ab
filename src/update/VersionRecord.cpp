#include "update/VersionRecord.h"

#include "update/DataFile.h"

#include <optional>
#include <string>

namespace ruvia::update {
namespace {

// Far more than any version text; a larger file is damaged, and is not read further.
constexpr std::size_t kMaxRecordBytes = 256;

std::optional<SemVer> read_record(const std::filesystem::path& file) {
    auto bytes = read_data_file(file, kMaxRecordBytes, "registo de versões");
    if (!bytes)
        return std::nullopt;
    std::string text = std::move(*bytes);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    auto version = SemVer::parse(text);
    if (!version)
        return std::nullopt;
    return *version;
}

// Written beside the record and renamed over it, so that a crash leaves the old record or the
// new one, never half of one.
void write_record(const std::filesystem::path& dir, const SemVer& version) {
    (void)write_data_file(dir, kVersionRecordFile, version.to_string() + "\n");
}

} // namespace

SemVer remember_running_version(const std::filesystem::path& dir, const SemVer& running) {
    const auto recorded = read_record(dir / kVersionRecordFile);
    if (recorded && *recorded >= running)
        return *recorded;
    write_record(dir, running);
    return running;
}

} // namespace ruvia::update
