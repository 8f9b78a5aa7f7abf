// The bound on the pixels of a whole document: its default, and a bound set lower at run time.
#include "LoadHelpers.h"
#include "support/GifBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Gives the process-wide bound back whatever a test did to it.
struct BoundScope {
    std::int64_t saved = gif::MaxDocumentPixels;
    ~BoundScope() { gif::MaxDocumentPixels = saved; }
};

std::string RefusalAbove(std::int64_t bound)
{
    return "The frames of the document would hold more than " + std::to_string(bound) +
           " pixels in all, more than Loopcraft accepts";
}

} // namespace

// Counted, not allocated: a full-HD screen recording of 259 frames, just over 2^29 pixels,
// fits, and so does everything up to 2^32 pixels; the count is kept in 64 bits all the way.
TEST(DocumentBound, TheDefaultTakesLongScreenRecordings)
{
    const std::int64_t bound = std::int64_t{1} << 32;
    ASSERT_EQ(gif::MaxDocumentPixels, bound);
    gif::TGIFImage document;
    for (int i = 0; i < 259; ++i)
        document.AccountPixels(1920 * 1080);
    EXPECT_GT(document.PixelTotal(), std::int64_t{1} << 29);
    document.AccountPixels(bound - document.PixelTotal());
    EXPECT_EQ(document.PixelTotal(), bound);
    try {
        document.AccountPixels(1);
        ADD_FAILURE() << "a pixel past the bound was accepted";
    } catch (const gif::GIFException& e) {
        EXPECT_EQ(e.what(), RefusalAbove(bound));
    }
    EXPECT_EQ(document.PixelTotal(), bound);
    document.AccountPixels(-bound); // the document holds no frames for its count
}

TEST(DocumentBound, ALowerBoundSetAtRunTimeIsHonoured)
{
    BoundScope scope;
    testsupport::GifBuilder builder;
    builder.Screen(10, 10).GlobalTable(testsupport::Greys(2));
    for (int i = 0; i < 3; ++i)
        builder.Image(0, 0, 10, 10, testsupport::ByteVector(100, static_cast<std::uint8_t>(i % 2)));
    const testsupport::ByteVector file = builder.Trailer().Bytes();

    gif::MaxDocumentPixels = 300;
    gif::TGIFImage document;
    ASSERT_EQ(LoadBytes(document, file).error, "");
    EXPECT_EQ(document.PixelTotal(), 300);

    gif::MaxDocumentPixels = 299;
    EXPECT_EQ(LoadBytes(document, file).error, RefusalAbove(299));
    gif::TGIFImage copy;
    gif::MaxDocumentPixels = 300;
    ASSERT_EQ(LoadBytes(document, file).error, "");
    gif::MaxDocumentPixels = 250;
    EXPECT_THROW(copy.Assign(&document), gif::GIFException);
    EXPECT_LE(copy.PixelTotal(), 250);
}
