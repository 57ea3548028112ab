#pragma once

#include <cstdint>
#include <vector>

namespace ruvia::embed {

/// A brotli stream (RFC 7932) that holds `data` as one uncompressed meta-block followed by an
/// empty last meta-block: for data that is compressed already (PNG), where the encoder could
/// only add work for the reader. At most 16 MiB.
std::vector<std::uint8_t> stored_brotli_stream(const std::vector<std::uint8_t>& data);

/// `data` compressed by the brotli encoder at quality 11, window 2^22, text mode.
std::vector<std::uint8_t> compressed_brotli_stream(const std::vector<std::uint8_t>& data);

} // namespace ruvia::embed
