// Prints the running executable as the Linux facilities see it, once for every line read from
// standard input, for the paths test (which replaces this program's file in between).

#include "platform/qt/Paths_linux.h"

#include <iostream>
#include <string>

int main() {
    std::string line;
    std::cout << "ready" << std::endl;
    while (std::getline(std::cin, line)) {
        auto exe = ruvia::platform::xdg::running_executable();
        std::cout << (exe ? exe->string() : "error: " + exe.error().text) << std::endl;
    }
    return 0;
}
