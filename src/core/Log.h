#pragma once
// The shell's one way of telling the user's terminal or journal what went wrong: a line
// "RUVIA: <text>" on standard error, written whole so that lines of two threads never mix.

#include <string_view>

namespace ruvia {

void log_line(std::string_view text);

} // namespace ruvia
