// Peak memory while loading a file, against the frame buffers the document ends up holding.
//
//   loopcraft-memprobe FILE
//
// Prints the sum of the frames' pixel buffers, the resident size before loading and the
// peak resident size (getrusage) after it, and how the growth compares with the buffers.
#include "gif/GIFImage.h"

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: loopcraft-memprobe FILE\n");
        return 2;
    }
    const long before = ResidentKiB();
    gif::TGIFImage document;
    try {
        document.LoadFromFile(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "loopcraft-memprobe: %s\n", e.what());
        return 1;
    }
    const long peak = PeakKiB();
    long long buffers = 0;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i)
        buffers += document.Frame(i)->PixelBytes();
    const double buffersMiB = static_cast<double>(buffers) / (1 << 20);
    const double growthMiB = static_cast<double>(peak - before) / 1024;
    std::printf("frames %d, frame buffers %.1f MiB, resident before %.1f MiB, peak %.1f MiB, growth %.1f MiB\n",
                document.Frames()->ItemCount(), buffersMiB, before / 1024.0, peak / 1024.0, growthMiB);
    std::printf("growth / buffers %.3f; allowance 1.2 x buffers + 16 MiB = %.1f MiB: %s\n",
                buffers > 0 ? growthMiB / buffersMiB : 0.0, 1.2 * buffersMiB + 16,
                growthMiB <= 1.2 * buffersMiB + 16 ? "within" : "OVER");
    return 0;
}
