#include "platform/StagedFile.h"

#include <windows.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace ruvia::platform {
namespace {

Error last_error() {
    return Error{std::system_category().message(static_cast<int>(GetLastError()))};
}

HANDLE as_handle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

std::intptr_t from_handle(HANDLE h) {
    return reinterpret_cast<std::intptr_t>(h);
}

} // namespace

Result<NewFile> NewFile::create(const std::filesystem::path& path, unsigned) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return last_error();
    return NewFile(path, from_handle(file));
}

NewFile::NewFile(NewFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)),
      kept_(std::exchange(other.kept_, true)) {}

NewFile::~NewFile() {
    if (handle_ != -1)
        CloseHandle(as_handle(handle_));
    if (!kept_ && !path_.empty())
        DeleteFileW(path_.c_str());
}

Status NewFile::append(std::string_view bytes) {
    if (handle_ == -1)
        return make_error(std::system_category().message(ERROR_INVALID_HANDLE));
    while (!bytes.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (WriteFile(as_handle(handle_), bytes.data(), piece, &written, nullptr) == FALSE ||
            written == 0)
            return last_error();
        bytes.remove_prefix(written);
    }
    return {};
}

Status NewFile::finish() {
    if (handle_ == -1)
        return make_error(std::system_category().message(ERROR_INVALID_HANDLE));
    HANDLE file = as_handle(std::exchange(handle_, -1));
    const bool flushed = FlushFileBuffers(file) != FALSE;
    const Error e = flushed ? Error{} : last_error();
    const bool closed = CloseHandle(file) != FALSE;
    if (!flushed)
        return e;
    if (!closed)
        return last_error();
    kept_ = true;
    return {};
}

Result<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    // Others may read it, and it may be renamed or removed once it is unmapped.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return last_error();
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) == FALSE) {
        const Error e = last_error();
        CloseHandle(file);
        return e;
    }
    MappedFile mapped;
    mapped.size_ = static_cast<std::size_t>(size.QuadPart);
    if (mapped.size_ > 0) {
        HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (!mapping) {
            const Error e = last_error();
            CloseHandle(file);
            return e;
        }
        const void* at = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        if (!at) {
            const Error e = last_error();
            CloseHandle(mapping);
            CloseHandle(file);
            return e;
        }
        mapped.data_ = static_cast<const char*>(at);
        mapped.mapping_ = from_handle(mapping);
    }
    CloseHandle(file); // the mapping keeps the file
    return mapped;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, -1)) {}

MappedFile::~MappedFile() {
    if (data_)
        UnmapViewOfFile(data_);
    if (mapping_ != -1)
        CloseHandle(as_handle(mapping_));
}

} // namespace ruvia::platform
