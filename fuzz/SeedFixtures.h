/*
 * Builds each GIF seed in memory with the fluent builder and returns it paired with its file name,
 * in a fixed order, for whoever writes or truncates them. Every seed draws its pixels from one
 * local ramp helper, which keeps each index below the colour count it is given. Each builder chain
 * is read top to bottom as file order: header and screen, tables and extensions, then one image
 * per frame and the trailer.
 */
#pragma once
// Small GIF files built with the test fixtures' builder, covering the structures the reader
// knows: the fuzzers start from them and the hostile-file test truncates the animated ones.
#include "support/GifBuilder.h"

#include <string>
#include <utility>
#include <vector>

namespace exercise {

inline std::vector<std::pair<std::string, testsupport::ByteVector>> SeedFixtures()
{
    using testsupport::ByteVector;
    using testsupport::GifBuilder;
    using testsupport::Greys;
    using testsupport::ImageOptions;
    using testsupport::Rgb;

    // Fills width x height indices with (i * 7 + i / width) % colours, so neighbours differ and
    // each row is shifted against the last; every value stays below colours. With width 8 and 4
    // colours: i = 0 gives 0, i = 1 gives 3, i = 8 gives (56 + 1) % 4 = 1.
    auto ramp = [](int width, int height, int colours) {
        ByteVector pixels(static_cast<std::size_t>(width) * height);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>((i * 7 + i / width) % colours);
        return pixels;
    };
    // Five entries, used as local tables with five-colour ramps, so no index reaches past the
    // table.
    const std::vector<Rgb> warm{{255, 0, 0}, {255, 128, 0}, {255, 255, 0}, {128, 64, 0}, {0, 0, 0}};

    // File names are the keys under which the seeds are written, so each must stay unique.
    std::vector<std::pair<std::string, ByteVector>> seeds;
    // The smallest complete file: one image covering the screen, with a four-entry global table.
    seeds.emplace_back("still.gif", GifBuilder()
                                        .Screen(8, 4)
                                        .GlobalTable(Greys(4))
                                        .Image(0, 0, 8, 4, ramp(8, 4, 4))
                                        .Trailer()
                                        .Bytes());
    // Four frames of different sizes and offsets, each behind its own control block, with the
    // second and third set inside the screen rather than at its corner.
    seeds.emplace_back("animated-disposal.gif", GifBuilder()
                                                    .Screen(12, 10, 1)
                                                    .GlobalTable(Greys(16))
                                                    .Loop(0)
                                                    .Control(5, 1, -1)
                                                    .Image(0, 0, 12, 10, ramp(12, 10, 16))
                                                    .Control(5, 2, 3)
                                                    .Image(2, 2, 6, 5, ramp(6, 5, 16))
                                                    .Control(5, 3, 0)
                                                    .Image(4, 1, 8, 9, ramp(8, 9, 16))
                                                    .Control(7, 0, -1)
                                                    .Image(0, 0, 3, 3, ramp(3, 3, 16))
                                                    .Trailer()
                                                    .Bytes());
    // No global table here: each frame brings a local one, the second also interlaced, and a
    // comment and an application block sit between the frames so the reader meets both kinds of
    // extension.
    seeds.emplace_back("animated-local-interlaced.gif",
                       GifBuilder()
                           .Screen(16, 16)
                           .Loop(3)
                           .Comment("made for the fuzzers")
                           .Control(10, 2, 4)
                           .Image(0, 0, 16, 16, ramp(16, 16, 5), ImageOptions().LocalTable(warm))
                           .Control(10, 1, -1)
                           .Image(3, 3, 10, 11, ramp(10, 11, 5), ImageOptions().LocalTable(warm).Interlaced())
                           .Application("EXAMPLE1" "1.0", {1, 2, 3, 4})
                           .Control(10, 0, -1, true)
                           .Image(8, 0, 8, 16, ramp(8, 16, 4), ImageOptions().LocalTable(Greys(4)))
                           .Trailer()
                           .Bytes());
    // The largest seed, with a full 256-entry global table and a ramp that uses every index.
    seeds.emplace_back("deferred-clear.gif", GifBuilder()
                                                 .Screen(80, 64)
                                                 .GlobalTable(Greys(256))
                                                 .Image(0, 0, 80, 64, ramp(80, 64, 256),
                                                        ImageOptions().DeferClear())
                                                 .Trailer()
                                                 .Bytes());
    // A two-entry table with a minimum code size of 1, then a block under the plain-text label
    // whose first byte equals PlainTextBlockSize.
    seeds.emplace_back("small-code-size.gif", GifBuilder()
                                                  .Screen(5, 5)
                                                  .GlobalTable(Greys(2))
                                                  .Control(0, 0, 1)
                                                  .Image(0, 0, 5, 5, ramp(5, 5, 2), ImageOptions().MinCodeSize(1))
                                                  .Extension(0x01, {12, 0, 0, 0, 0, 5, 0, 5, 8, 8, 0, 1, 'h', 'i'})
                                                  .Trailer()
                                                  .Bytes());
    // Built byte by byte rather than through Screen and Image: packed byte 0x80 | 0x01 sets the
    // global-table flag with size field 1, that is 2^(1 + 1) = 4 entries, matching Greys(4); the
    // file ends with a raw trailer byte.
    seeds.emplace_back("version87a.gif", GifBuilder()
                                             .Header("87a")
                                             .ScreenDescriptor(4, 4, 0x80 | 0x01)
                                             .ColorTable(Greys(4))
                                             .ImageDescriptor(0, 0, 4, 4)
                                             .CodeStream(2, {4, 0, 1, 2, 3, 6, 7, 8, 9, 10, 5})
                                             .Raw({';'})
                                             .Bytes());
    return seeds;
}

} // namespace exercise
