#pragma once

#include "platform/Platform.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvia::platform::fake {

/// The log and the scripted failures shared by all objects of one FakeApp (the entries and
/// the failure keys are described in platform/fake/FakePlatform.h).
class FakeCore final {
  public:
    void record(std::string entry);
    std::vector<std::string> log() const;
    void clear_log();
    /// Entries that start with prefix, in order.
    std::vector<std::string> log_matching(std::string_view prefix) const;
    /// Index of the first entry equal to entry, or -1.
    int index_of(std::string_view entry) const;
    bool contains(std::string_view entry) const { return index_of(entry) >= 0; }

    void fail(std::string key, std::string text, int times = -1);
    void clear_failure(const std::string& key);
    /// Records entry and tells whether the operation key is scripted to fail.
    std::optional<Error> attempt(const std::string& key, const std::string& entry);

  private:
    struct Failure {
        std::string text;
        int remaining; // -1: always
    };
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
    std::map<std::string, Failure, std::less<>> failures_;
};

/// "<width>x<height>", as sizes appear in log entries.
std::string size_text(int width, int height);

} // namespace ruvia::platform::fake
