// Writes the builder-made GIF seed files into the folder given first on the command line, the
// import fuzzer's seeds into the second when given, and small AVI files into the third.
#include "fuzz/ImportSeeds.h"
#include "fuzz/SeedFixtures.h"
#include "app/AviWriter.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

// A few frames in each kind of stream the AVI import meets: raw, palettized, and compressed by
// the intra-frame and the predicting codecs; kept tiny so that mutations stay fast. A codec this
// FFmpeg lacks is left out.
void WriteAviSeeds(const std::string& dir)
{
    struct TKind {
        const char* Name;
        const char* Encoder;
        const char* PixelFormat;
    };
    const TKind kinds[] = {{"raw-bgr24", "rawvideo", "bgr24"},
                           {"raw-pal8", "rawvideo", "pal8"},
                           {"mjpeg", "mjpeg", "yuvj420p"},
                           {"mpeg4", "mpeg4", "yuv420p"}};
    const std::vector<std::uint32_t> palette = {0x123456, 0xFEDCBA, 0x0A0B0C, 0x80FF01};
    for (const TKind& kind : kinds) {
        avitest::TAviClip clip;
        clip.Encoder = kind.Encoder;
        clip.PixelFormat = kind.PixelFormat;
        clip.Width = 16;
        clip.Height = 8;
        clip.Frames = 3;
        clip.Palette = palette;
        clip.Colour = [&palette](int f, int x, int y) { return palette[(f + x / 8 + y / 4) % 4]; };
        const std::string failure = avitest::WriteAvi(dir + "/avi-" + kind.Name + ".avi", clip);
        if (!failure.empty())
            std::fprintf(stderr, "no %s seed: %s\n", kind.Name, failure.c_str());
    }
    avitest::TAviClip sound;
    sound.AudioOnly = true;
    const std::string failure = avitest::WriteAvi(dir + "/avi-audio-only.avi", sound);
    if (!failure.empty())
        std::fprintf(stderr, "no audio-only seed: %s\n", failure.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s DIR [IMPORT_DIR [AVI_DIR]]\n", argv[0]);
        return 2;
    }
    try {
        for (const auto& [name, bytes] : exercise::SeedFixtures())
            testsupport::WriteFile(std::string(argv[1]) + "/" + name, bytes);
        if (argc >= 3)
            for (const auto& [name, bytes] : exercise::ImportSeeds())
                testsupport::WriteFile(std::string(argv[2]) + "/" + name, bytes);
        if (argc == 4)
            WriteAviSeeds(argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
