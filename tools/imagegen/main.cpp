// ruvia-imagegen <root>: writes the product mark, the icons and the unread badge below <root>
// (the repository root, or a scratch folder to compare against it).
#include "ImageSet.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ruvia-imagegen <root>\n");
        return 2;
    }
    try {
        return ruvia::imagegen::write_images(argv[1]) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ruvia-imagegen: %s\n", e.what());
        return 1;
    }
}
