#include "update/DownloadBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace ruvia::update {

DownloadBuffer::DownloadBuffer(std::size_t step_bytes)
    : step_(std::max<std::size_t>(step_bytes, 1)) {}

DownloadBuffer::~DownloadBuffer() {
    std::free(data_);
}

DownloadBuffer::DownloadBuffer(DownloadBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)), step_(other.step_), expected_(other.expected_) {
}

DownloadBuffer& DownloadBuffer::operator=(DownloadBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        step_ = other.step_;
        expected_ = other.expected_;
    }
    return *this;
}

bool DownloadBuffer::append(std::string_view bytes) {
    if (bytes.empty())
        return true;
    if (bytes.size() > SIZE_MAX - size_)
        return false;
    const std::size_t needed = size_ + bytes.size();
    if (needed > capacity_) {
        // One step beyond what is needed, and no further than the announced total when the
        // body still keeps to it.
        std::size_t room = needed + std::min(step_, SIZE_MAX - needed);
        if (expected_ && *expected_ >= needed && *expected_ < room)
            room = static_cast<std::size_t>(*expected_);
        void* grown = std::realloc(data_, room);
        if (!grown)
            return false;
        data_ = static_cast<char*>(grown);
        capacity_ = room;
    }
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ = needed;
    return true;
}

} // namespace ruvia::update
