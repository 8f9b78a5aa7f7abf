// Writes the builder-made GIF seed files into the folder given first on the command line, and
// the import fuzzer's seeds into the second when given.
#include "fuzz/ImportSeeds.h"
#include "fuzz/SeedFixtures.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s DIR [IMPORT_DIR]\n", argv[0]);
        return 2;
    }
    try {
        for (const auto& [name, bytes] : exercise::SeedFixtures())
            testsupport::WriteFile(std::string(argv[1]) + "/" + name, bytes);
        if (argc == 3)
            for (const auto& [name, bytes] : exercise::ImportSeeds())
                testsupport::WriteFile(std::string(argv[2]) + "/" + name, bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
