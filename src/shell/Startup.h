#pragma once
// What the shell does when the program is started again while it runs.

#include "platform/Platform.h"

#include <string>
#include <vector>

namespace ruvia::shell {

/// The single-instance callback: the other start's arguments and directory are ignored and the
/// main window is brought forward. On the event loop.
void on_second_instance(platform::App& app, const std::vector<std::string>& args,
                        const std::string& cwd);

} // namespace ruvia::shell
