#pragma once
// Reading a small file of the application data folder, which anything running as the user may
// have replaced with a named pipe, a device, a folder or a link to one: only a regular file is
// read, it is opened without blocking, and no more than the caller's bound and one byte is read.
// One implementation per OS (FileRead_linux.cpp / FileRead_win.cpp).

#include "core/Result.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace ruvia::platform {

/// The bytes of path when it is a regular file (or a link to one) of at most max_bytes; none
/// when nothing of that name exists. Anything else (a pipe, a device, a folder, a larger file,
/// a failed read) is an error whose text the caller writes in its one line, then going on as
/// with no file. Never blocks on what the name turns out to be; callable from any thread.
Result<std::optional<std::string>> read_small_regular_file(const std::filesystem::path& path,
                                                           std::size_t max_bytes);

} // namespace ruvia::platform
