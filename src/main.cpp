#include "lib/Run.h"

int main(int argc, char** argv) {
    return ruvia::run(argc, argv);
}
