#pragma once

#include <string>
#include <sys/types.h>

namespace ruvia::test {

/// A private X server for one test program: Xvfb on the first free display (-displayfd),
/// stopped when this object goes. DISPLAY is set for the process on start.
class XvfbServer final {
  public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    /// Starts the server and sets DISPLAY; false with a message on stderr on failure.
    bool start();
    std::string display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace ruvia::test
