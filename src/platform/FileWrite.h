#pragma once
// Writing a file so that it survives a power cut: the bytes and then the folder's entry are
// flushed to disk before the caller relies on them (an update renames the file next).
// The write is made with NewFile (StagedFile.h); sync_folder has one implementation per OS
// (FileWrite_linux.cpp / FileWrite_win.cpp).

#include "core/Result.h"

#include <filesystem>
#include <string_view>

namespace ruvia::platform {

/// Creates path as a new file (an existing name, a link included, is an error), writes bytes
/// and flushes them to disk. A failed write leaves no file behind.
Status write_new_file_durably(const std::filesystem::path& path, std::string_view bytes);

/// Flushes the names in dir (files made, renamed or removed in it) to disk. Windows keeps
/// directory entries with the file system's own journal: nothing to do there.
Status sync_folder(const std::filesystem::path& dir);

} // namespace ruvia::platform
