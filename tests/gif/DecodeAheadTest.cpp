// A load with frames decoded ahead on a second thread must be the load of one thread, event for
// event: the same warnings with the stream at the same positions, the same progress, the same
// error, the same frames and the stream left at the same place. Compared on an animation built
// to hit every case where work done ahead must be thrown away (warnings inside image data,
// errors, blocks the scan does not know, frames whose size the loader corrects, several control
// blocks), on every prefix of it, from a file as well as from memory, on the fuzzers' inputs
// and on the sample files.
#include "fuzz/Exercise.h"
#include "gif/DecodeAhead.h"
#include "gif/GIFImage.h"
#include "platform/Streams.h"
#include "support/GifBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::ByteVector;
using testsupport::GifBuilder;

namespace {

// Sets when loads decode ahead, for the life of the object: from streams and frames of
// `bytes` bytes on.
class DecodeAheadFrom {
public:
    explicit DecodeAheadFrom(std::int64_t bytes)
        : FSavedStream(gif::DecodeAheadFromBytes), FSavedFrame(gif::DecodeAheadFrameBytes)
    {
        gif::DecodeAheadFromBytes = bytes;
        gif::DecodeAheadFrameBytes = bytes;
    }
    ~DecodeAheadFrom()
    {
        gif::DecodeAheadFromBytes = FSavedStream;
        gif::DecodeAheadFrameBytes = FSavedFrame;
    }

private:
    std::int64_t FSavedStream;
    std::int64_t FSavedFrame;
};

constexpr std::int64_t Always = 0;
constexpr std::int64_t Never = -1;

// Lets streams of any length decode ahead, for the life of the object, and leaves which frames
// go ahead to the library's own rule.
class EveryStreamDecodesAhead {
public:
    EveryStreamDecodesAhead() : FSaved(gif::DecodeAheadFromBytes) { gif::DecodeAheadFromBytes = 0; }
    ~EveryStreamDecodesAhead() { gif::DecodeAheadFromBytes = FSaved; }

private:
    std::int64_t FSaved;
};

std::string TranscriptOf(const ByteVector& bytes, std::int64_t aheadFrom, int pauseMicroseconds = 0)
{
    const DecodeAheadFrom setting(aheadFrom);
    return exercise::LoadTranscript(bytes, pauseMicroseconds);
}

// Noise, so that decoding a frame takes long enough for the second thread to get to some.
ByteVector Pixels(int count, int colors, int seed)
{
    ByteVector pixels(static_cast<std::size_t>(count));
    std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(seed + 1);
    for (auto& pixel : pixels) {
        state = state * 1664525u + 1013904223u;
        pixel = static_cast<std::uint8_t>((state >> 24) % static_cast<std::uint32_t>(colors));
    }
    return pixels;
}

// Frames between which the loader and the scan ahead must agree, or notice that they do not.
ByteVector MixedAnimation(int frameSize)
{
    const int n = frameSize * frameSize;
    GifBuilder b;
    b.Screen(static_cast<std::uint16_t>(frameSize), static_cast<std::uint16_t>(frameSize))
        .GlobalTable({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}, {99, 9, 9}, {9, 99, 9}, {9, 9, 99}})
        .Loop(0);
    const auto size = static_cast<std::uint16_t>(frameSize);
    const auto half = static_cast<std::uint16_t>(frameSize / 2);
    for (int i = 0; i < 6; ++i) {
        if (i == 3) // a control block of another size than 4, then a sub-block
            b.Raw({0x21, 0xF9, 3, 0x01, 4, 0, 2, 'x', 'y', 0});
        else
            b.Control(4);
        b.Image(0, 0, size, size, Pixels(n, 8, i));
    }
    b.Control(4, 1, 3).Image(0, 0, size, size, Pixels(n, 8, 7), testsupport::ImageOptions().Interlaced());
    b.Comment("between").Raw({0x00, 0x00}); // stray zeros between blocks
    b.Image(2, 2, half, half, Pixels(half * half, 4, 8), testsupport::ImageOptions().LocalTable({{1, 2, 3}, {4, 5, 6}}));
    // Two control blocks: the frame keeps the first one's index, the second makes it transparent.
    b.Control(4, 0, -1).Control(4, 0, 6).Image(0, 0, size, size, Pixels(n, 8, 9));
    // Image data that ends before the frame is full: a warning inside the data.
    b.ImageDescriptor(0, 0, size, size).Raw({3}).SubBlocks({0x08, 0x0A});
    b.Image(1, 1, half, half, Pixels(half * half, 8, 10));
    // A minimum code size the decoder refuses, with a warning.
    b.ImageDescriptor(0, 0, size, size).Raw({12}).SubBlocks({0xFF, 0xFF});
    // A frame of width 0: the loader gives it the screen's size, the scan cannot know that.
    b.ImageDescriptor(0, 0, 0, size).Raw({3}).SubBlocks({0x08, 0x01, 0x09});
    b.Application("ANYAPPLI1.0", {1, 2, 3}).Extension(0xFE, {'x'});
    // A zero after a control block ends that frame there, so the next frame has no control
    // block and no fill; the data ends early, so a fill would show.
    b.Control(4, 0, 5).Raw({0x00}).ImageDescriptor(0, 0, size, size).CodeStream(3, {8, 1, 2, 9}).Raw({0x00});
    for (int i = 11; i < 16; ++i)
        b.Control(2, 2, i % 8).Image(0, 0, size, size, Pixels(n, 8, i));
    b.Image(0, 0, size, size, Pixels(n, 8, 16), testsupport::ImageOptions().MinCodeSize(7));
    b.Trailer();
    return b.Bytes();
}

// How long a loader pauses after each frame, in microseconds, to let the second thread in.
constexpr int LoaderPause = 500;

// Frames the first of up to `attempts` loads that took any took from decoding ahead; 0 when
// none did. In any one load the second thread may not run at all: on a virtual machine its
// core can be away for longer than a load takes.
template <typename Load>
std::int64_t FramesTakenAhead(Load load, int attempts = 40)
{
    for (int i = 0; i < attempts; ++i) {
        const std::int64_t before = gif::FramesDecodedAhead();
        // The first load races the second thread as it comes; later ones pause the loader after
        // each frame, so that a machine busy with other work still lets that thread in.
        load(i == 0 ? 0 : LoaderPause);
        if (gif::FramesDecodedAhead() > before)
            return gif::FramesDecodedAhead() - before;
    }
    return 0;
}

TEST(DecodeAhead, MixedAnimationLoadsAsWithOneThread)
{
    const ByteVector bytes = MixedAnimation(300);
    const std::string oneThread = TranscriptOf(bytes, Never);
    EXPECT_NE(oneThread.find("warning at"), std::string::npos);
    const std::int64_t taken =
        FramesTakenAhead([&](int pause) { EXPECT_EQ(TranscriptOf(bytes, Always, pause), oneThread); });
    EXPECT_GT(taken, 0);
    // Never the three frames whose image data raises a warning, of twenty.
    EXPECT_LE(taken, 17);
}

TEST(DecodeAhead, EveryPrefixLoadsAsWithOneThread)
{
    const ByteVector bytes = MixedAnimation(12);
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        const ByteVector prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        ASSERT_EQ(TranscriptOf(prefix, Always), TranscriptOf(prefix, Never)) << "cut at " << length;
    }
}

TEST(DecodeAhead, LongAndLargeAnimationsLoadAsWithOneThread)
{
    // Past what the second thread may hold: more frames than the scan runs ahead and than it
    // keeps in hand, and frames so large that the pixel budget allows two at a time.
    struct Case {
        const char* what;
        int frames;
        std::uint16_t width;
        std::uint16_t height;
    };
    const Case cases[] = {{"many small frames", 1100, 24, 24}, {"huge frames", 3, 4096, 3072}};
    for (const Case& c : cases) {
        GifBuilder b;
        b.Screen(c.width, c.height).GlobalTable({{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}});
        const int n = c.width * c.height;
        for (int i = 0; i < c.frames; ++i) {
            ByteVector pixels(static_cast<std::size_t>(n));
            if (n < 4096) {
                pixels = Pixels(n, 4, i);
            } else {
                for (int k = 0; k < n; ++k) // blocks, so that the data stays small
                    pixels[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>((k % c.width / 512 + k / c.width / 512 + i) % 4);
            }
            b.Image(0, 0, c.width, c.height, pixels);
        }
        b.Trailer();
        const std::string oneThread = TranscriptOf(b.Bytes(), Never);
        EXPECT_GT(FramesTakenAhead(
                      [&](int pause) { EXPECT_EQ(TranscriptOf(b.Bytes(), Always, pause), oneThread) << c.what; }, 10),
                  0)
            << c.what;
    }
}

TEST(DecodeAhead, LargeFramesGoAheadHoweverLittleDataTheyHave)
{
    // Flat frames: a few hundred bytes of data each, however many pixels.
    struct Case {
        const char* what;
        std::uint16_t size;
        bool ahead;
    };
    const Case cases[] = {{"256 x 256", 256, true}, {"64 x 64", 64, false}};
    const EveryStreamDecodesAhead setting;
    for (const Case& c : cases) {
        GifBuilder b;
        b.Screen(c.size, c.size).GlobalTable({{0, 0, 0}, {255, 255, 255}});
        for (int i = 0; i < 40; ++i)
            b.Image(0, 0, c.size, c.size, ByteVector(static_cast<std::size_t>(c.size) * c.size, static_cast<std::uint8_t>(i % 2)));
        b.Trailer();
        ASSERT_LT(b.Bytes().size(), 40u * gif::DecodeAheadFrameBytes) << c.what;
        const std::string oneThread = TranscriptOf(b.Bytes(), Never);
        const std::int64_t taken = FramesTakenAhead(
            [&](int pause) { EXPECT_EQ(exercise::LoadTranscript(b.Bytes(), pause), oneThread) << c.what; },
            c.ahead ? 40 : 3);
        if (c.ahead)
            EXPECT_GT(taken, 0) << c.what;
        else
            EXPECT_EQ(taken, 0) << c.what;
    }
}

TEST(DecodeAhead, FramesAfterControlBlocksOfOtherSizesGoAhead)
{
    // Each frame after a control block whose size byte is not 4, which is read as that byte
    // says: the scan must walk it the same way to find the frames after it.
    ByteVector long255 = {0x21, 0xF9, 255, 0x01, 4, 0, 2};
    long255.insert(long255.end(), 251, 0x3B);
    long255.push_back(0);
    const ByteVector blocks[] = {{0x21, 0xF9, 3, 0x01, 4, 0, 0}, {0x21, 0xF9, 0}, long255};
    for (const ByteVector& block : blocks) {
        GifBuilder b;
        b.Screen(200, 200).GlobalTable({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
        for (int i = 0; i < 12; ++i)
            b.Raw(block).Image(0, 0, 200, 200, Pixels(200 * 200, 4, i));
        b.Trailer();
        const std::string oneThread = TranscriptOf(b.Bytes(), Never);
        EXPECT_NE(oneThread.find("Invalid graphic control block size"), std::string::npos);
        EXPECT_GT(FramesTakenAhead([&](int pause) { EXPECT_EQ(TranscriptOf(b.Bytes(), Always, pause), oneThread); }),
                  0)
            << "block size " << int(block[2]);
    }
}

TEST(DecodeAhead, ErrorsArriveInTheirPlace)
{
    // Frames decoded ahead sit after a block the loader fails on, and after image data the
    // decoder fails on: the error comes, and no frame after it.
    const ByteVector frames = MixedAnimation(16);
    GifBuilder unknownExtension;
    unknownExtension.Screen(16, 16).GlobalTable({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    for (int i = 0; i < 3; ++i)
        unknownExtension.Image(0, 0, 16, 16, Pixels(256, 4, i));
    GifBuilder circular = unknownExtension;
    unknownExtension.Raw({0x21, 0x02, 0x00});
    circular.ImageDescriptor(0, 0, 8, 8).CodeStream(2, {4, 1, 7, 7, 7, 5});
    for (GifBuilder* builder : {&unknownExtension, &circular}) {
        for (int i = 3; i < 9; ++i)
            builder->Image(0, 0, 16, 16, Pixels(256, 4, i));
        builder->Trailer();
        const std::string ahead = TranscriptOf(builder->Bytes(), Always);
        EXPECT_NE(ahead.find("error: "), std::string::npos) << ahead;
        EXPECT_EQ(ahead, TranscriptOf(builder->Bytes(), Never));
    }
}

TEST(DecodeAhead, FileLoadsAsFromMemory)
{
    const ByteVector bytes = MixedAnimation(300);
    const fs::path path = fs::temp_directory_path() / ("decode-ahead-" + std::to_string(::getpid()) + ".gif");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    const std::string oneThread = TranscriptOf(bytes, Never);
    const DecodeAheadFrom setting(Always);
    EXPECT_GT(FramesTakenAhead([&](int pause) {
        platform::TFileStream stream(path.string(), platform::TFileMode::fmOpenRead);
        EXPECT_EQ(exercise::LoadTranscript(stream, pause), oneThread);
    }),
              0);
    fs::remove(path);
}

void CompareFilesUnder(const fs::path& root)
{
    if (!fs::is_directory(root))
        GTEST_SKIP() << "no folder " << root;
    int compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".gif" && extension != ""))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const ByteVector bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(TranscriptOf(bytes, Always), TranscriptOf(bytes, Never)) << entry.path();
        ++compared;
    }
    std::cout << compared << " files compared under " << root << '\n';
}

TEST(DecodeAhead, FuzzInputsLoadAsWithOneThread)
{
    CompareFilesUnder(LOOPCRAFT_FUZZ_REGRESSIONS_DIR);
}

TEST(DecodeAhead, SampleFilesLoadAsWithOneThread)
{
    CompareFilesUnder(LOOPCRAFT_CORPUS_DIR);
}

} // namespace
