#include "update/VersionRecord.h"

#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace ruvia::update {
namespace {

// Far more than any version text; a larger file is damaged, and is not read further.
constexpr std::size_t kMaxRecordBytes = 256;

std::optional<SemVer> read_record(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(kMaxRecordBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxRecordBytes)
        return std::nullopt;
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
    {
        std::ofstream out(staged, std::ios::binary | std::ios::trunc);
        if (!out)
            return;
        out << version.to_string() << '\n';
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(staged, ec);
            return;
        }
    }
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

void remember_installed_version(const std::filesystem::path& dir, const SemVer& installed) {
    const auto recorded = read_record(dir / kVersionRecordFile);
    if (!recorded || *recorded < installed)
        write_record(dir, installed);
}

} // namespace ruvia::update
