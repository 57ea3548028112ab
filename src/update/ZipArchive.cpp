#include "update/ZipArchive.h"

#include "update/InstallerFiles.h"

#include <memory>
#include <optional>
#include <string>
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
        std::string content(static_cast<std::size_t>(e.size), '\0');
        zip_int64_t got = content.empty() ? 0 : zip_fread(file.get(), content.data(), e.size);
        if (got < 0)
            return make_error(zip_file_strerror(file.get()));
        if (static_cast<zip_uint64_t>(got) != e.size)
            return make_error("the archive is truncated");
        char extra = 0;
        if (zip_fread(file.get(), &extra, 1) > 0)
            return make_error("the archive entry is longer than it declares");
        if (auto s = write_new_file(e.target, content); !s)
            return s;
    }
    return {};
}

} // namespace ruvia::update
