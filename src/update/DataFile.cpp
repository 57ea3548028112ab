#include "update/DataFile.h"

#include "core/Log.h"
#include "platform/FileRead.h"
#include "platform/FileWrite.h"

#include <system_error>

namespace ruvia::update {

namespace fs = std::filesystem;

std::optional<std::string> read_data_file(const fs::path& path, std::size_t max_bytes,
                                          std::string_view what) {
    auto bytes = platform::read_small_regular_file(path, max_bytes);
    if (!bytes) {
        const std::u8string name = path.u8string();
        log_line(std::string(what) + " ignorado (" + std::string(name.begin(), name.end()) +
                 "): " + bytes.error().text);
        return std::nullopt;
    }
    return std::move(*bytes);
}

Status write_data_file(const fs::path& dir, std::string_view name, std::string_view text) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path file = dir / name;
    fs::path staged = file;
    staged += ".new";
    // Whatever is left at the staged name goes first: opened for writing, a named pipe there
    // would hold the update thread for ever.
    fs::remove(staged, ec);
    if (Status written = platform::write_new_file_durably(staged, text); !written)
        return written;
    fs::rename(staged, file, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(staged, ignored);
        return make_error(ec.message());
    }
    return {};
}

} // namespace ruvia::update
