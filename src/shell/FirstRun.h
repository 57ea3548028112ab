#pragma once
// Start at sign-in is switched on once, at the very first start; a marker file in the
// application data directory remembers that it was done, so the user's later choice stands.

#include "platform/Platform.h"

#include <string_view>

namespace ruvia::shell {

inline constexpr std::string_view first_run_marker = "arranque-automatico";

/// Without the marker in the data directory: enables start at sign-in, creates the directory
/// and writes the marker ("1", no line end). Every failure is silent; when the marker cannot be
/// written the enabling is simply repeated at the next start.
void enable_autostart_on_first_run(platform::App& app);

} // namespace ruvia::shell
