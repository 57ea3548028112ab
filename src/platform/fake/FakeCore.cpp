/*
 * Holds the one log and the table of scripted failures that the fakes share. An operation normally
 * calls attempt(), which logs it and then looks up its key, while record() logs without a lookup.
 * One mutex guards both containers, and readers get copies.
 */
#include "platform/fake/FakeCore.h"

namespace ruvia::platform::fake {

void FakeCore::record(std::string entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
}

std::vector<std::string> FakeCore::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void FakeCore::clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

std::vector<std::string> FakeCore::log_matching(std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : log_) {
        // substr clamps to the entry's length, so an entry shorter than prefix simply doesn't
        // match, and an empty prefix matches every entry.
        if (std::string_view(e).substr(0, prefix.size()) == prefix)
            out.push_back(e);
    }
    return out;
}

int FakeCore::index_of(std::string_view entry) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < log_.size(); ++i) {
        if (log_[i] == entry)
            return static_cast<int>(i);
    }
    return -1;
}

void FakeCore::fail(std::string key, std::string text, int times) {
    std::lock_guard lock(mutex_);
    // Assignment replaces an earlier script for the same key, including its remaining count.
    failures_[std::move(key)] = Failure{std::move(text), times};
}

void FakeCore::clear_failure(const std::string& key) {
    std::lock_guard lock(mutex_);
    failures_.erase(key);
}

std::optional<Error> FakeCore::attempt(const std::string& key, const std::string& entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(entry);
    auto it = failures_.find(key);
    if (it == failures_.end())
        return std::nullopt;
    // The text is copied out first because the erase below destroys the entry that holds it.
    Error error{it->second.text};
    // With times 2, two calls fail and the second erases the entry, so the third succeeds. A count
    // of 0 or below is never decremented and fails until cleared.
    if (it->second.remaining > 0 && --it->second.remaining == 0)
        failures_.erase(it);
    return error;
}

std::string size_text(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

} // namespace ruvia::platform::fake
