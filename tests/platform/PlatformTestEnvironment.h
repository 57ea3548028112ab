#pragma once
// The surroundings of a program that runs the real Qt platform: a private X display, a
// private session bus and a throwaway home, all its own and gone with it.

#include "support/PrivateSessionBus.h"
#include "support/XvfbServer.h"

#include <QTemporaryDir>
#include <filesystem>

namespace ruvia::test {

/// Starts Xvfb and a session bus, makes an empty home folder and points the process at them
/// (DISPLAY, DBUS_SESSION_BUS_ADDRESS, HOME, QT_QPA_PLATFORM=xcb, and the engine's sandbox off
/// when running as root). Call start() first thing in main(), before any Qt application object
/// exists; the object must outlive the application.
class PlatformTestEnvironment final {
  public:
    PlatformTestEnvironment() = default;
    PlatformTestEnvironment(const PlatformTestEnvironment&) = delete;
    PlatformTestEnvironment& operator=(const PlatformTestEnvironment&) = delete;

    /// False with a message on stderr when the display, the bus or the home does not start.
    bool start();
    /// The home folder, valid after start().
    std::filesystem::path home() const { return home_.path().toStdString(); }

  private:
    QTemporaryDir home_;
    XvfbServer xvfb_;
    PrivateSessionBus bus_;
};

} // namespace ruvia::test
