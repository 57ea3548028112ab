#include "shell/Startup.h"

#include "shell/Windows.h"

namespace ruvia::shell {

void on_second_instance(platform::App& app, const std::vector<std::string>&, const std::string&) {
    show_main_window(app);
}

} // namespace ruvia::shell
