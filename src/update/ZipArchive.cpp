#include "update/ZipArchive.h"

#include "update/InstallerFiles.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>
#include <zip.h>

namespace ruvia::update {
namespace {

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string zip_message(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

// The entry's path below dir, or none when it would leave it.
std::optional<std::filesystem::path> safe_relative(std::string name) {
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (name.empty() || name.front() == '/')
        return std::nullopt;
    if (name.size() >= 2 && name[1] == ':')
        return std::nullopt; // "C:..."
    std::filesystem::path rel;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto slash = name.find('/', start);
        auto part =
            name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".") {
            if (part.find(':') != std::string::npos)
                return std::nullopt; // NTFS streams, drives
            rel /= part;
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (rel.empty())
        return std::nullopt;
    return rel;
}

bool is_symlink_entry(zip_t* z, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0)
        return false;
    if (opsys != ZIP_OPSYS_UNIX)
        return false;
    const zip_uint32_t mode = attributes >> 16;
    return (mode & 0170000) == 0120000;
}

constexpr std::size_t kReadPieceBytes = std::size_t{1} << 20;

// Writes the entry's bytes to a new file at target, one piece at a time, flushing it at the
// end; the entry must hold exactly the size it declares.
Status write_entry(zip_file_t* file, const std::filesystem::path& target, zip_uint64_t size) {
    std::error_code ec;
    if (std::filesystem::symlink_status(target, ec).type() != std::filesystem::file_type::not_found)
        return make_error(std::make_error_code(std::errc::file_exists).message());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out)
        return make_error("the archive entry cannot be written: " + target.filename().string());
    std::vector<char> piece(static_cast<std::size_t>(
        std::min<zip_uint64_t>(std::max<zip_uint64_t>(size, 1), kReadPieceBytes)));
    zip_uint64_t done = 0;
    Status status;
    while (status && done < size) {
        const auto want = std::min<zip_uint64_t>(piece.size(), size - done);
        const zip_int64_t got = zip_fread(file, piece.data(), want);
        if (got < 0)
            status = make_error(zip_file_strerror(file));
        else if (got == 0)
            status = make_error("the archive is truncated");
        else if (!out.write(piece.data(), static_cast<std::streamsize>(got)))
            status =
                make_error("the archive entry cannot be written: " + target.filename().string());
        else
            done += static_cast<zip_uint64_t>(got);
    }
    char extra = 0;
    if (status && zip_fread(file, &extra, 1) > 0)
        status = make_error("the archive entry is longer than it declares");
    out.close();
    if (status && !out)
        status = make_error("the archive entry cannot be written: " + target.filename().string());
    if (!status) {
        std::filesystem::remove(target, ec);
        return status;
    }
    return {};
}

} // namespace

Status unpack_zip(std::string_view data, const std::filesystem::path& dir,
                  std::uint64_t max_entry_bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
    if (!source)
        return make_error(zip_message(&error));
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_source_free(source);
        return make_error(zip_message(&error));
    }
    zip_error_fini(&error);

    struct Entry {
        zip_uint64_t index;
        std::filesystem::path target;
        bool directory;
        zip_uint64_t size;
    };
    std::vector<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), index, 0, &st) != 0)
            return make_error(zip_strerror(archive.get()));
        std::string name = st.name ? st.name : "";
        auto rel = safe_relative(name);
        if (!rel)
            return make_error("the archive entry \"" + name + "\" points outside its folder");
        if (is_symlink_entry(archive.get(), index))
            return make_error("the archive entry \"" + name + "\" is a symbolic link");
        if ((st.valid & ZIP_STAT_SIZE) == 0 || st.size > max_entry_bytes)
            return make_error("the archive entry \"" + name + "\" is too large");
        const bool directory = !name.empty() && (name.back() == '/' || name.back() == '\\');
        entries.push_back({index, dir / *rel, directory, st.size});
    }

    for (const auto& e : entries) {
        std::error_code ec;
        std::filesystem::create_directories(e.directory ? e.target : e.target.parent_path(), ec);
        if (ec)
            return make_error(ec.message());
        if (e.directory)
            continue;
        std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), e.index, 0));
        if (!file)
            return make_error(zip_strerror(archive.get()));
        // Read in bounded pieces: the size an entry declares is the archive's word, and
        // nothing is held for it before its bytes have been read.
        auto written = write_entry(file.get(), e.target, e.size);
        if (!written)
            return written;
    }
    return {};
}

} // namespace ruvia::update
