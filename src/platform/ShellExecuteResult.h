#pragma once
// The text for a failed ShellExecuteW result. Standard library only.

#include <cstdint>
#include <functional>
#include <string>

namespace ruvia::platform {

/// The text for a ShellExecuteW result of 32 or less. system_message gives the system's text
/// for an error number (FormatMessageW on Windows); by default std::system_category().
std::string shell_execute_error_text(std::intptr_t result,
                                     const std::function<std::string(int)>& system_message = {});

} // namespace ruvia::platform
