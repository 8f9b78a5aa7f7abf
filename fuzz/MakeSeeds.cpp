// Writes the builder-made seed files into the folder given on the command line.
#include "fuzz/SeedFixtures.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    try {
        for (const auto& [name, bytes] : exercise::SeedFixtures())
            testsupport::WriteFile(std::string(argv[1]) + "/" + name, bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
