#pragma once

#include <QString>

namespace ruvia::platform {

/// Adds a switch for the web engine ("--name=value"), before the engine starts: the engine
/// takes its switches from QTWEBENGINE_CHROMIUM_FLAGS, so the switch joins what is already
/// there (the shell defines no command-line options of its own to pass on). A switch of the
/// same name already given stays as it was.
void add_engine_switch(const QString& name, const QString& value);

} // namespace ruvia::platform
