#include "update/VersionRecord.h"

#include "core/Log.h"
#include "platform/FileRead.h"
#include "platform/FileWrite.h"

#include <optional>
#include <string>
#include <system_error>

namespace ruvia::update {
namespace {

// Far more than any version text; a larger file is damaged, and is not read further.
constexpr std::size_t kMaxRecordBytes = 256;

std::optional<SemVer> read_record(const std::filesystem::path& file) {
    auto bytes = platform::read_small_regular_file(file, kMaxRecordBytes);
    if (!bytes) {
        const std::u8string name = file.u8string();
        log_line("registo de versões ignorado (" + std::string(name.begin(), name.end()) +
                 "): " + bytes.error().text);
        return std::nullopt;
    }
    if (!*bytes)
        return std::nullopt;
    std::string text = std::move(**bytes);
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
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const auto file = dir / kVersionRecordFile;
    auto staged = file;
    staged += ".new";
    // Whatever is left at the staged name goes first: opened for writing, a named pipe there
    // would hold the update thread for ever.
    std::filesystem::remove(staged, ec);
    if (!platform::write_new_file_durably(staged, version.to_string() + "\n"))
        return;
    std::filesystem::rename(staged, file, ec);
    if (ec)
        std::filesystem::remove(staged, ec);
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
