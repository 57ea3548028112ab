#pragma once
// The real platform: Qt Widgets + Qt WebEngine (+ D-Bus on Linux, Win32 on Windows).

#include "platform/Platform.h"

#include <memory>

namespace ruvia::platform {

/// Registers the local scheme (must run before any Qt application object exists) and returns
/// the builder of the Qt application. argc/argv must outlive the application.
std::unique_ptr<Builder> make_qt_builder(int& argc, char** argv);

} // namespace ruvia::platform
