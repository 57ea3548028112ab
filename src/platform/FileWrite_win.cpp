#include "platform/FileWrite.h"

namespace ruvia::platform {

Status sync_folder(const std::filesystem::path&) {
    return {};
}

} // namespace ruvia::platform
