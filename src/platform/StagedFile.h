#pragma once
// A large file written as it arrives and read back without holding it in memory: the
// installer of an update. One implementation per OS (StagedFile_linux.cpp / _win.cpp).

#include "core/Result.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace ruvia::platform {

/// A file created new (an existing name, a link included, is an error) and written piece by
/// piece. Unless finish() succeeded, the destructor removes it.
class NewFile final {
  public:
    /// mode: the permission bits on Linux, before the umask (the owner's alone by default);
    /// Windows has none to give.
    static Result<NewFile> create(const std::filesystem::path& path, unsigned mode = 0600);
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&&) = delete;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    Status append(std::string_view bytes);
    /// Flushes the bytes to disk and closes the file, which stays.
    Status finish();
    const std::filesystem::path& path() const { return path_; }

  private:
    NewFile(std::filesystem::path path, std::intptr_t handle)
        : path_(std::move(path)), handle_(handle) {}
    std::filesystem::path path_;
    std::intptr_t handle_ = -1; ///< a descriptor, or a HANDLE on Windows; -1 when closed
    bool kept_ = false;
};

/// A file mapped read-only into memory: its pages come from the disk as they are read and
/// can be dropped again, so a large file is never held in the program's own memory.
class MappedFile final {
  public:
    static Result<MappedFile> open(const std::filesystem::path& path);
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::string_view view() const { return {data_, size_}; }

  private:
    MappedFile() = default;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::intptr_t mapping_ = -1; ///< Windows: the mapping object's HANDLE
};

} // namespace ruvia::platform
