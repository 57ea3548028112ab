#pragma once
// The bytes of a download, held in memory. It never holds more room than what has arrived
// plus one bounded step (a Content-Length is believed only up to that step), and it grows in
// place where the system allows (large blocks are remapped, not copied), so that an installer
// is held about once and a lying length cannot make it reserve memory it never receives.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ruvia::update {

class DownloadBuffer final {
  public:
    static constexpr std::size_t kDefaultStepBytes = std::size_t{16} << 20;

    explicit DownloadBuffer(std::size_t step_bytes = kDefaultStepBytes);
    ~DownloadBuffer();
    DownloadBuffer(DownloadBuffer&& other) noexcept;
    DownloadBuffer& operator=(DownloadBuffer&& other) noexcept;
    DownloadBuffer(const DownloadBuffer&) = delete;
    DownloadBuffer& operator=(const DownloadBuffer&) = delete;

    /// The announced total: growth stops there as long as the body keeps to it.
    void expect_total(std::optional<std::uint64_t> total) { expected_ = total; }
    /// False when the memory for the bytes cannot be had; the buffer is unchanged then.
    [[nodiscard]] bool append(std::string_view bytes);

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {data_, size_}; }
    operator std::string_view() const { return view(); }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t step_;
    std::optional<std::uint64_t> expected_;
};

} // namespace ruvia::update
