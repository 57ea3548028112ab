#pragma once
// The embedded content: the files of the front-end content folder (local/), built into the
// program as brotli streams, and served by the shell under its local origin.

#include "platform/Platform.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ruvia::config {

/// One file of the embedded content table: its path below the content folder with a leading
/// "/" (UTF-8), and its bytes as one brotli stream (RFC 7932).
struct EmbeddedFile {
    std::string_view key;
    std::span<const std::uint8_t> brotli;
};

/// The table itself, generated from local/ by the build ("/icon.png", "/index.html",
/// "/ruvia-mark.png"). Constant for the life of the process.
std::span<const EmbeddedFile> embedded_content_table();

/// Looks a key up by exact match and decompresses its entry, with the content type that the
/// extension implies (text/html for ".html", image/png for ".png", otherwise
/// application/octet-stream). Unknown keys, and entries that fail to decompress, give nullopt.
/// Safe to call from any thread.
std::optional<platform::Content> lookup_content(std::string_view key);

} // namespace ruvia::config
