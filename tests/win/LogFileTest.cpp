// The log file on Windows, where nobody sees standard error: lines arrive whole after the time
// and the process number, the file stays within its bound with one previous part (moved while
// it is open), and two processes writing and moving it at once leave only whole lines with no
// gap in what is kept.

#include "platform/LogFile.h"
#include "Check.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using ruvia::platform::LogFile;

namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

/// "2027-01-03T09:05:07Z 4242 " before the text: the text, or "" when the prefix is wrong.
std::string text_after_prefix(const std::string& line) {
    if (line.size() < 22 || line[4] != '-' || line[10] != 'T' || line[19] != 'Z' || line[20] != ' ')
        return {};
    const std::size_t space = line.find(' ', 21);
    if (space == std::string::npos || space == 21)
        return {};
    for (std::size_t i = 21; i < space; ++i)
        if (line[i] < '0' || line[i] > '9')
            return {};
    return line.substr(space + 1);
}

std::filesystem::path fresh_folder(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path dir = std::filesystem::path(temp) / name;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    return dir;
}

void lines_arrive_whole() {
    const auto dir = fresh_folder(L"ruvia-log-lines");
    {
        LogFile file(dir / "registo.log", 1 << 20);
        file.append("RUVIA: primeira\n");
        file.append("erro ao arrancar o RUVIA: segunda\n");
    }
    const auto lines = lines_of(read_all(dir / "registo.log"));
    CHECK_EQ(lines.size(), std::size_t(2));
    if (lines.size() == 2) {
        CHECK_EQ(text_after_prefix(lines[0]), std::string("RUVIA: primeira"));
        CHECK_EQ(text_after_prefix(lines[1]), std::string("erro ao arrancar o RUVIA: segunda"));
        CHECK(lines[0].find(" " + std::to_string(GetCurrentProcessId()) + " ") !=
              std::string::npos);
    }
}

void bound_holds_with_one_previous_part() {
    const auto dir = fresh_folder(L"ruvia-log-bound");
    constexpr std::uint64_t bound = 1000;
    LogFile file(dir / "registo.log", bound);
    for (int n = 0; n < 200; ++n)
        file.append("RUVIA: linha " + std::to_string(n) + "\n");
    const std::string current = read_all(dir / "registo.log");
    const std::string previous = read_all(dir / "registo.log.1");
    CHECK(current.size() <= bound);
    CHECK(previous.size() <= bound);
    CHECK(previous.size() > bound - 60);
    CHECK(!std::filesystem::exists(dir / "registo.log.1.1"));
    auto lines = lines_of(previous);
    for (const auto& line : lines_of(current))
        lines.push_back(line);
    CHECK(!lines.empty());
    for (std::size_t i = 0; i < lines.size(); ++i)
        CHECK_EQ(text_after_prefix(lines[i]),
                 "RUVIA: linha " + std::to_string(200 - lines.size() + i));
}

HANDLE start_writer(const std::filesystem::path& log, const std::filesystem::path& stop,
                    const wchar_t* tag, int bound) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --write-log-lines \"" + log.wstring() +
                           L"\" " + std::to_wstring(bound) + L" " + tag + L" \"" + stop.wstring() +
                           L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

void two_processes_do_not_corrupt_it() {
    const auto dir = fresh_folder(L"ruvia-log-two");
    const auto log = dir / "registo.log";
    const auto stop = dir / "parar";
    constexpr int bound = 4096;
    HANDLE first = start_writer(log, stop, L"primeiro", bound);
    HANDLE second = start_writer(log, stop, L"segundo", bound);
    CHECK(first != nullptr && second != nullptr);
    if (first == nullptr || second == nullptr)
        return;
    for (int waited = 0; waited < 200 && !std::filesystem::exists(dir / "registo.log.1"); ++waited)
        Sleep(50);
    Sleep(1000);
    std::ofstream(stop).put('1');
    CHECK_EQ(WaitForSingleObject(first, 60000), DWORD(WAIT_OBJECT_0));
    CHECK_EQ(WaitForSingleObject(second, 60000), DWORD(WAIT_OBJECT_0));
    CloseHandle(first);
    CloseHandle(second);
    const std::string current = read_all(log);
    const std::string previous = read_all(dir / "registo.log.1");
    CHECK(current.size() <= bound);
    CHECK(previous.size() <= bound);
    CHECK(!previous.empty() && previous.back() == '\n');
    CHECK(!current.empty() && current.back() == '\n');
    std::map<std::string, int> last;
    const std::string tail = " " + std::string(40, 'x');
    for (const std::string& text : {previous, current}) {
        for (const std::string& line : lines_of(text)) {
            const std::string rest = text_after_prefix(line);
            std::istringstream in(rest);
            std::string ruvia, tag;
            int n = -1;
            in >> ruvia >> tag >> n;
            const bool whole = ruvia == "RUVIA:" && (tag == "primeiro" || tag == "segundo") &&
                               n >= 0 && rest.size() > tail.size() &&
                               rest.compare(rest.size() - tail.size(), tail.size(), tail) == 0;
            CHECK(whole);
            if (!whole) {
                std::fprintf(stderr, "line: %s\n", line.c_str());
                return;
            }
            if (last.count(tag) != 0 && n != last[tag] + 1) {
                std::fprintf(stderr, "gap before: %s\n", line.c_str());
                CHECK(n == last[tag] + 1);
                return;
            }
            last[tag] = n;
        }
    }
    CHECK_EQ(last.size(), std::size_t(2));
}

} // namespace

int main(int argc, char** argv) {
    // One of the writers of two_processes_do_not_corrupt_it: path, bound, tag, stop file.
    if (argc == 6 && std::string(argv[1]) == "--write-log-lines") {
        LogFile file(std::filesystem::path(argv[2]), std::stoull(argv[3]));
        const std::string tag = argv[4];
        const std::filesystem::path stop = argv[5];
        // The stop file is looked for before every line (see the Linux test).
        for (int n = 0; !std::filesystem::exists(stop); ++n)
            file.append("RUVIA: " + tag + " " + std::to_string(n) + " " + std::string(40, 'x') +
                        "\n");
        return 0;
    }
    lines_arrive_whole();
    bound_holds_with_one_previous_part();
    two_processes_do_not_corrupt_it();
    return report("win_log_file");
}
