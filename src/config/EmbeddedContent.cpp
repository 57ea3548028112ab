#include "config/EmbeddedContent.h"

#include <brotli/decode.h>
#include <memory>

namespace ruvia::config {
namespace {

std::optional<std::string> decompress(std::span<const std::uint8_t> stream) {
    const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder)
        return std::nullopt;
    std::string out;
    const std::uint8_t* next_in = stream.data();
    std::size_t available_in = stream.size();
    for (;;) {
        std::size_t available_out = 0;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
        std::size_t size = 0;
        const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &size);
        out.append(reinterpret_cast<const char*>(chunk), size);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes after the last meta-block mean the entry is not what the build wrote.
            if (available_in != 0)
                return std::nullopt;
            return out;
        }
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            return std::nullopt;
    }
}

std::string mime_type_for(std::string_view key) {
    if (key.ends_with(".html"))
        return "text/html";
    if (key.ends_with(".png"))
        return "image/png";
    return "application/octet-stream";
}

} // namespace

std::optional<platform::Content> lookup_content(std::string_view key) {
    for (const EmbeddedFile& file : embedded_content_table()) {
        if (file.key != key)
            continue;
        std::optional<std::string> bytes = decompress(file.brotli);
        if (!bytes)
            return std::nullopt;
        return platform::Content{mime_type_for(key), std::move(*bytes)};
    }
    return std::nullopt;
}

} // namespace ruvia::config
