#include "BrotliStream.h"

#include <brotli/encode.h>
#include <stdexcept>

namespace ruvia::embed {
namespace {

// Brotli packs header fields from the least significant bit of each byte upwards.
class BitWriter final {
  public:
    void put(std::uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) {
            if (used_ == 0)
                out_.push_back(0);
            out_.back() = static_cast<std::uint8_t>(out_.back() | (((value >> i) & 1u) << used_));
            used_ = (used_ + 1) % 8;
        }
    }
    void align() { used_ = 0; }
    std::vector<std::uint8_t>& bytes() { return out_; }

  private:
    std::vector<std::uint8_t> out_;
    int used_ = 0;
};

} // namespace

std::vector<std::uint8_t> stored_brotli_stream(const std::vector<std::uint8_t>& data) {
    if (data.size() > (1u << 24))
        throw std::invalid_argument("too large for one meta-block");
    BitWriter w;
    // WBITS: the smallest window (2^10 .. 2^24) that holds the whole file.
    int wbits = 10;
    while (wbits < 24 && (std::size_t{1} << wbits) - 16 < data.size())
        ++wbits;
    if (wbits == 16) {
        w.put(0, 1);
    } else if (wbits >= 18) {
        w.put(1, 1);
        w.put(static_cast<std::uint32_t>(wbits - 17), 3);
    } else if (wbits == 17) {
        w.put(1, 1);
        w.put(0, 3);
        w.put(0, 3);
    } else {
        w.put(1, 1);
        w.put(0, 3);
        w.put(static_cast<std::uint32_t>(wbits - 8), 3);
    }
    if (!data.empty()) {
        // ISLAST 0, MNIBBLES, MLEN − 1, ISUNCOMPRESSED 1, then the bytes from the next byte on.
        const auto mlen_minus_1 = static_cast<std::uint32_t>(data.size() - 1);
        int nibbles = 4;
        while (nibbles < 6 && (mlen_minus_1 >> (4 * nibbles)) != 0)
            ++nibbles;
        w.put(0, 1);
        w.put(static_cast<std::uint32_t>(nibbles - 4), 2);
        w.put(mlen_minus_1, 4 * nibbles);
        w.put(1, 1);
        w.align();
        w.bytes().insert(w.bytes().end(), data.begin(), data.end());
    }
    // ISLAST 1, ISLASTEMPTY 1.
    w.put(1, 1);
    w.put(1, 1);
    return std::move(w.bytes());
}

std::vector<std::uint8_t> compressed_brotli_stream(const std::vector<std::uint8_t>& data) {
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    if (size == 0)
        size = data.size() + 1024;
    std::vector<std::uint8_t> out(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_TEXT, data.size(), data.data(),
                               &size, out.data())) {
        throw std::runtime_error("the brotli encoder failed");
    }
    out.resize(size);
    return out;
}

} // namespace ruvia::embed
