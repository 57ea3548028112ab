#include "platform/ShellExecuteResult.h"

#include <system_error>

namespace ruvia::platform {

std::string shell_execute_error_text(std::intptr_t result,
                                     const std::function<std::string(int)>& system_message) {
    switch (result) {
    case 0:
        return "the system is out of memory or resources";
    case 2:
    case 3:
    case 5:
    case 8:
    case 11: {
        const int code = static_cast<int>(result);
        return system_message ? system_message(code) : std::system_category().message(code);
    }
    case 26:
        return "a sharing violation occurred";
    case 27:
    case 31:
        return "no application is associated with the installer";
    case 28:
    case 29:
    case 30:
        return "the DDE transaction failed";
    case 32:
        return "the specified DLL was not found";
    default:
        return "ShellExecuteW failed with code " + std::to_string(result);
    }
}

} // namespace ruvia::platform
