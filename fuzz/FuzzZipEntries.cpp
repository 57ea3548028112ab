// ZIP archives: unpacked into a fresh folder, nothing may appear outside it, and a refused
// archive leaves nothing behind.
#include "update/ZipArchive.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path root = [] {
        const char* tmp = std::getenv("TMPDIR");
        fs::path p = fs::path(tmp ? tmp : "/tmp") / ("ruvia-fuzz-zip-" + std::to_string(getpid()));
        fs::remove_all(p);
        fs::create_directories(p);
        return p;
    }();
    const fs::path dir = root / "out";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto status = ruvia::update::unpack_zip(
        std::string_view(reinterpret_cast<const char*>(data), size), dir, 1 << 20);
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path() != dir)
            std::abort();
    (void)status;
    fs::remove_all(dir);
    return 0;
}
