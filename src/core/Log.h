#pragma once
// The shell's one way of telling the user's terminal or journal what went wrong: a line
// "RUVIA: <text>" on standard error, written whole so that lines of two threads never mix.
// Every line also goes to the copy set at start-up (the log file in the data folder), where
// standard error is read by nobody (a Windows program without a console).

#include <functional>
#include <string>
#include <string_view>

namespace ruvia {

/// Writes "RUVIA: " + text and a line end.
void log_line(std::string_view text);
/// Writes text and a line end as they stand (the start-up failures that carry their own words).
void log_plain_line(std::string_view text);

/// Receives each whole line, line end included, after standard error has it. Called on the
/// thread that writes the line, one call at a time.
using LogCopy = std::function<void(std::string_view line)>;
/// Sets where every later line is copied to; an empty copy stops the copying.
void copy_log_lines_to(LogCopy copy);

/// An address as a line may show it: scheme, host, port and path; no user name or password,
/// no query and no fragment, which may carry tokens. A text that is no URL shows as
/// "(endereço inválido)".
std::string url_for_log(std::string_view url_text);

} // namespace ruvia
