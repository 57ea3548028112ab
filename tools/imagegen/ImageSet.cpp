#include "ImageSet.h"

#include "Artwork.h"
#include "IconContainers.h"
#include "PngEncoder.h"

#include <cstdio>
#include <fstream>
#include <map>

namespace ruvia::imagegen {

std::vector<GeneratedFile> generate_images() {
    std::map<int, std::vector<std::uint8_t>> icon_png;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        icon_png[size] = encode_png(render_mark(icon_mark_at(size)));
    }

    std::vector<IconImage> ico;
    for (int size : {16, 24, 32, 48, 64, 256})
        ico.push_back({size, icon_png[size]});

    // PNG-carrying element types: icp4/icp5/icp6 (16/32/64) since macOS 10.7, ic07/ic08/ic09
    // (128/256/512) since 10.5.
    const std::vector<IcnsElement> icns = {
        {"icp4", icon_png[16]},  {"icp5", icon_png[32]},  {"icp6", icon_png[64]},
        {"ic07", icon_png[128]}, {"ic08", icon_png[256]}, {"ic09", icon_png[512]},
    };

    std::vector<GeneratedFile> files = {
        {"local/ruvia-mark.png", encode_png(render_mark(start_page_mark()))},
        {"local/icon.png", encode_png(render_mark(icon_mark()))},
        {"icons/32x32.png", icon_png[32]},
        {"icons/128x128.png", icon_png[128]},
        {"icons/128x128@2x.png", icon_png[256]},
        {"icons/icon.ico", encode_ico(ico)},
        {"icons/icon.icns", encode_icns(icns)},
        {"src/config/unread-badge.png", encode_png(render_unread_badge())},
    };
    // The Linux package's hicolor icon theme sizes.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        files.push_back({"packaging/linux/icons/" + name + ".png", icon_png[size]});
    }
    return files;
}

bool write_images(const std::filesystem::path& root) {
    for (const GeneratedFile& file : generate_images()) {
        const std::filesystem::path target = root / file.path;
        std::error_code ec;
        std::filesystem::create_directories(target.parent_path(), ec);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.bytes.data()),
                  static_cast<std::streamsize>(file.bytes.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "ruvia-imagegen: cannot write %s\n", target.string().c_str());
            return false;
        }
    }
    return true;
}

} // namespace ruvia::imagegen
