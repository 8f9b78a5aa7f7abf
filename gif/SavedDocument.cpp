/*
 * Lays a saved document out as one file, either joined into a single vector or read in place as a
 * read-only stream. The stream keeps FStarts, the start of the head, of each frame, of the
 * one-byte trailer, and finally the end. Read walks forward through these pieces from FPiece,
 * while Seek finds the right piece again by binary search. FPosition and FPiece must always agree
 * before a read.
 */
#include "gif/SavedDocument.h"

#include "gif/BlockCodes.h"
#include "gif/GIFErrors.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <cstring>

namespace gif {

namespace {

constexpr std::uint8_t Trailer[1] = {FileTrailer};

} // namespace

std::int64_t TSavedDocument::Size() const
{
    // The + 1 counts the single trailer byte.
    std::int64_t size = static_cast<std::int64_t>(Head.size()) + 1;
    for (const TSavedFramePtr& frame : Frames)
        size += static_cast<std::int64_t>(frame->Bytes.size());
    return size;
}

std::vector<std::uint8_t> TSavedDocument::Bytes() const
{
    std::vector<std::uint8_t> bytes;
    // Reserving the exact size lets the inserts that follow run without reallocating.
    bytes.reserve(static_cast<std::size_t>(Size()));
    bytes.insert(bytes.end(), Head.begin(), Head.end());
    for (const TSavedFramePtr& frame : Frames)
        bytes.insert(bytes.end(), frame->Bytes.begin(), frame->Bytes.end());
    bytes.push_back(FileTrailer);
    return bytes;
}

TSavedDocumentStream::TSavedDocumentStream(TSavedDocument document) : FDocument(std::move(document))
{
    // The three extra entries are the head, the trailer and the end.
    FStarts.reserve(FDocument.Frames.size() + 3);
    std::int64_t at = 0;
    FStarts.push_back(at);
    at += static_cast<std::int64_t>(FDocument.Head.size());
    for (const TSavedFramePtr& frame : FDocument.Frames) {
        FStarts.push_back(at);
        at += static_cast<std::int64_t>(frame->Bytes.size());
    }
    FStarts.push_back(at);
    // The trailer starts where the last frame ends and is one byte long, so the last entry equals
    // Size().
    FStarts.push_back(at + 1);
}

const std::uint8_t* TSavedDocumentStream::PieceData(std::size_t i) const
{
    if (i == 0)
        return FDocument.Head.data();
    if (i <= FDocument.Frames.size())
        return FDocument.Frames[i - 1]->Bytes.data();
    // Every index past the frames maps to the one-byte trailer.
    return Trailer;
}

std::int64_t TSavedDocumentStream::Read(void* buffer, std::int64_t count)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    // Reading stops at the end, so it can return fewer than count bytes, or 0 once the position is
    // at or past Size().
    while (done < count && FPosition < Size()) {
        // Reading moves forward; only a seek sends the piece back.
        while (FStarts[FPiece + 1] <= FPosition)
            ++FPiece;
        const std::int64_t offset = FPosition - FStarts[FPiece];
        // For example, with a 13-byte head, position 10 and count 5, the first pass copies 3 bytes
        // from the head; the next pass moves to the first frame and copies the other 2.
        const std::int64_t n = std::min(count - done, FStarts[FPiece + 1] - FPosition);
        std::memcpy(out + done, PieceData(FPiece) + offset, static_cast<std::size_t>(n));
        done += n;
        FPosition += n;
    }
    return done;
}

std::int64_t TSavedDocumentStream::Write(const void*, std::int64_t)
{
    // Every write throws, whatever the arguments.
    throw platform::Exception(msg::InvalidStreamOperation);
}

std::int64_t TSavedDocumentStream::Seek(std::int64_t offset, platform::TSeekOrigin origin)
{
    std::int64_t target = offset;
    if (origin == platform::TSeekOrigin::soCurrent)
        target += FPosition;
    else if (origin == platform::TSeekOrigin::soEnd)
        target += Size();
    // A negative target is clamped to 0, but a target past the end is kept as it is.
    FPosition = std::max<std::int64_t>(target, 0);
    // The last piece starting at or before the position; past the end, the trailer.
    const auto after = std::upper_bound(FStarts.begin(), FStarts.end() - 1, std::min(FPosition, Size() - 1));
    // With starts {0, 13, 113, 114}, position 13 finds upper_bound at index 2, so the piece is 1,
    // the first frame. Any position past the end is capped at 113, which gives piece 2, the
    // trailer.
    FPiece = static_cast<std::size_t>(after - FStarts.begin()) - 1;
    return FPosition;
}

std::unique_ptr<platform::TStream> TSavedDocumentStream::OpenConcurrentReader()
{
    // The new reader holds its own TSavedDocument value, whose frame pointers share the same frame
    // bytes, and it begins at this stream's position.
    auto reader = std::make_unique<TSavedDocumentStream>(FDocument);
    reader->Seek(FPosition, platform::TSeekOrigin::soBeginning);
    return reader;
}

} // namespace gif
