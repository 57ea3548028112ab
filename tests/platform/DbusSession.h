#pragma once

#include <string>
#include <sys/types.h>

namespace ruvia::test {

/// A private D-Bus session bus for one test program (dbus-daemon --session), stopped when
/// this object goes. DBUS_SESSION_BUS_ADDRESS is set for the process on start.
class DbusSession final {
  public:
    DbusSession() = default;
    ~DbusSession();
    DbusSession(const DbusSession&) = delete;
    DbusSession& operator=(const DbusSession&) = delete;

    bool start();
    std::string address() const { return address_; }

  private:
    pid_t pid_ = -1;
    std::string address_;
};

} // namespace ruvia::test
