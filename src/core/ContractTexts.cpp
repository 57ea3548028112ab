#include "core/ContractTexts.h"

namespace ruvia::texts {

std::string command_not_allowed(std::string_view command) {
    std::string text;
    text.reserve(command_refused_before.size() + command.size() + command_refused_after.size());
    text.append(command_refused_before).append(command).append(command_refused_after);
    return text;
}

std::string command_not_found(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

std::string window_open_failed(std::string_view reason) {
    return "não foi possível abrir a janela: " + std::string(reason);
}

} // namespace ruvia::texts
