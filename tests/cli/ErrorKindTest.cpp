// The kind each failure reports, which the command-line tool uses to tell a bad input from a bad
// output: raised from real files and streams rather than read off the table of texts.
#include "gif/GIFImage.h"
#include "platform/Streams.h"
#include "support/GifBuilder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>

using platform::TErrorKind;
using testsupport::ByteVector;
using testsupport::GifBuilder;
using testsupport::Greys;

namespace {

// Parses the bytes from memory and discards the document; only whether and what it throws matters
// to the cases.
void Load(const ByteVector& bytes)
{
    platform::TMemoryStream stream(bytes);
    gif::TGIFImage document;
    document.LoadFromStream(stream);
}

// kind and text mean something only when raised is true; the test asserts raised before reading
// them.
struct Raised {
    bool raised = false;
    TErrorKind kind = TErrorKind::ekAborted;
    std::string text;
};

// Catches only platform::Exception, so any other exception escapes and fails the test; a normal
// return gives raised false.
Raised RaisedBy(const std::function<void()>& action)
{
    try {
        action();
    } catch (const platform::Exception& e) {
        return {true, e.Kind(), e.Message()};
    }
    return {};
}

} // namespace

TEST(ErrorKind, FailuresReportTheirKind)
{
    const ByteVector animation =
        GifBuilder().Screen(4, 1).GlobalTable(Greys(4)).Image(0, 0, 4, 1, {0, 1, 2, 3}).Trailer().Bytes();
    // The first case keeps 9 bytes: the 6-byte GIF signature and version plus 3 of the 7-byte
    // screen descriptor. The 257th-colour case loops i from 0 to 256 inclusive, one past the 256
    // entries a GIF colour table can hold.
    const struct {
        const char* what;
        std::function<void()> action;
        TErrorKind kind;
        std::string text; // a part of the message
    } cases[] = {
        {"a file cut inside its screen descriptor",
         [&] { Load(ByteVector(animation.begin(), animation.begin() + 9)); }, TErrorKind::ekDamagedData,
         "Premature end of data"},
        {"no signature", [] { Load(ByteVector(20, 'x')); }, TErrorKind::ekDamagedData, "Invalid GIF signature"},
        {"a frame of 65535 x 65535 pixels",
         [] { Load(GifBuilder().Screen(1, 1).ImageDescriptor(0, 0, 65535, 65535).CodeStream(2, {4, 0, 5}).Bytes()); },
         TErrorKind::ekRefusedBound, "larger than Loopcraft accepts"},
        {"a missing file",
         [] {
             gif::TGIFImage document;
             document.LoadFromFile("/nonexistent/loopcraft/missing.gif");
         },
         TErrorKind::ekIOFailure, "missing.gif"},
        {"saving a document without frames",
         [] {
             gif::TGIFImage document;
             platform::TMemoryStream stream;
             document.SaveToStream(stream);
         },
         TErrorKind::ekUnsupported, gif::msg::UnsupportedVersion},
        {"a reduction depth of 2",
         [] {
             gif::TGIFImage document;
             document.SetReductionDepth(2);
         },
         TErrorKind::ekInvalidArgument, gif::msg::InvalidBitsPerPixel},
        {"a 257th colour",
         [] {
             gif::TGIFImage document;
             for (int i = 0; i <= 256; ++i)
                 document.GlobalColorMap()->AddColor(static_cast<platform::TColor>(i));
         },
         TErrorKind::ekRefusedBound, gif::msg::ColorTableOverflow},
        {"a stream that ends early",
         [] {
             platform::TMemoryStream stream(ByteVector(3));
             char buffer[4];
             stream.ReadBuffer(buffer, 4);
         },
         TErrorKind::ekDamagedData, "Stream read error"},
    };
    // SCOPED_TRACE tags any failure with the case's description, and the ASSERT ends the whole
    // test at the first case that raises nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Raised raised = RaisedBy(c.action);
        ASSERT_TRUE(raised.raised);
        EXPECT_EQ(raised.kind, c.kind) << raised.text;
        EXPECT_NE(raised.text.find(c.text), std::string::npos) << raised.text;
    }
}

// A full device: the write error says why, whether the bytes were collected first or went
// straight to the file.
TEST(ErrorKind, WriteErrorsGiveTheSystemsReason)
{
    // On Linux every write to /dev/full fails with ENOSPC, and the message must carry that error's
    // system text.
    const std::string reason = std::strerror(ENOSPC);
    // A 100-byte and a 1 MiB write cover both write paths described above.
    for (const std::size_t size : {std::size_t{100}, std::size_t{1} << 20}) {
        SCOPED_TRACE(size);
        const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::vector<std::uint8_t> bytes(size, 7);
        const Raised raised = RaisedBy([&] {
            platform::THandleStream stream(fd);
            stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
            // Flush makes any bytes the stream still holds reach the device while RaisedBy is
            // still catching.
            stream.Flush();
        });
        ::close(fd);
        ASSERT_TRUE(raised.raised);
        EXPECT_EQ(raised.kind, TErrorKind::ekIOFailure);
        // The expected text is the fixed prefix followed directly by strerror's wording.
        EXPECT_NE(raised.text.find("Stream write error. " + reason), std::string::npos) << raised.text;
    }
}
