// The Windows installer launcher and the data folder's file write and read, as the shell's
// platform layer uses them, under wine: a program that starts through ShellExecuteW "open" with
// its parameters, the system's text for one that cannot, no program replacement on Windows, and
// a read that takes only a regular file within its bound (never waiting on a pipe).
#include "platform/qt/InstallerLauncher.h"
#include "Check.h"
#include "platform/FileRead.h"
#include "platform/FileWrite.h"
#include "platform/win/Win32.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string self_path() {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return utf8(fs::path(exe));
}

} // namespace

int main(int argc, char** argv) {
    // Started by the launcher: leave the parameters where the test looks for them.
    if (argc == 4 && std::string(argv[1]) == "--child") {
        std::ofstream(argv[2], std::ios::binary) << argv[3];
        return 0;
    }
    auto launcher = ruvia::platform::make_installer_launcher();
    const fs::path dir = fs::temp_directory_path() / "ruvia-launcher-test";
    fs::remove_all(dir);
    fs::create_directories(dir);

    const fs::path marker = dir / "started.txt";
    const std::string parameters = "--child \"" + utf8(marker) + "\" /UPDATE";
    CHECK(launcher->start_installer(self_path(), parameters).ok());
    for (int i = 0; i < 100 && !fs::exists(marker); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CHECK_EQ(read(marker), std::string("/UPDATE"));

    auto missing = launcher->start_installer(utf8(dir / "missing-installer.exe"), "/P");
    CHECK(!missing.ok());
    CHECK(!missing.ok() && missing.error().text == ruvia::win::system_error_text(2));

    auto replace = launcher->replace_program(dir / "a", dir / "b", std::chrono::seconds(1),
                                             std::chrono::seconds(2), {});
    CHECK(!replace.ok());
    CHECK(!launcher->replaced().has_value());

    const fs::path file = dir / "installer.exe";
    CHECK(ruvia::platform::write_new_file_durably(file, "MZ bytes").ok());
    CHECK_EQ(read(file), std::string("MZ bytes"));
    CHECK(!ruvia::platform::write_new_file_durably(file, "other").ok());
    CHECK_EQ(read(file), std::string("MZ bytes"));
    CHECK(ruvia::platform::sync_folder(dir).ok());

    using ruvia::platform::read_small_regular_file;
    const auto bytes = read_small_regular_file(file, 8);
    CHECK(bytes.ok() && bytes->has_value() && **bytes == "MZ bytes");
    const auto over = read_small_regular_file(file, 7);
    CHECK(!over.ok() && over.error().text == "o ficheiro é grande demais");
    const auto absent = read_small_regular_file(dir / "absent", 8);
    CHECK(absent.ok() && !absent->has_value());
    const auto folder = read_small_regular_file(dir, 8);
    CHECK(!folder.ok() && folder.error().text == "não é um ficheiro normal");
    // A pipe with a server but no writer: a read of it would wait for ever.
    HANDLE pipe = CreateNamedPipeW(L"\\\\.\\pipe\\ruvia-file-read-test", PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
    CHECK(pipe != INVALID_HANDLE_VALUE);
    CHECK(!read_small_regular_file(L"\\\\.\\pipe\\ruvia-file-read-test", 8).ok());
    CloseHandle(pipe);
    // A device name in any folder is the device: its reads never end with an end of file.
    const auto device = read_small_regular_file(dir / "NUL", 8);
    CHECK(!device.ok() && device.error().text == "não é um ficheiro normal");

    fs::remove_all(dir);
    return report("win_installer_launcher");
}
