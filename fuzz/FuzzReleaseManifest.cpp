// The release manifest reader and the choice of an entry: no crash on any body.
#include "update/ReleaseManifest.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = ruvia::update::read_release_manifest(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (result.manifest) {
        (void)ruvia::update::choose_entry(*result.manifest, {"windows-x86_64", "linux-x86_64"},
                                          false);
        (void)ruvia::update::choose_entry(*result.manifest, {"x"}, true);
    }
    return 0;
}
