#include "platform/FileWrite.h"

#include "platform/StagedFile.h"

namespace ruvia::platform {

Status write_new_file_durably(const std::filesystem::path& path, std::string_view bytes) {
    // Readable as the umask allows, like any file the program writes.
    auto file = NewFile::create(path, 0666);
    if (!file)
        return file.error();
    if (Status appended = file->append(bytes); !appended)
        return appended; // the file goes with it
    return file->finish();
}

} // namespace ruvia::platform
