#pragma once
// A document as saved, in pieces that versions of it can share: a frame's bytes are kept once
// however many versions hold the frame unchanged.
#include "gif/Encoders.h"
#include "platform/Streams.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace gif {

// A frame's bytes as saved, kept so that a later save of an unchanged frame can take them again.
struct TSavedFrame {
    TFrameDigest Digest{};
    std::vector<std::uint8_t> Bytes;
};
using TSavedFramePtr = std::shared_ptr<const TSavedFrame>;
// Asked for a frame saved before with the digest given; nullptr when there is none.
using TSavedFrameFinder = std::function<TSavedFramePtr(const TFrameDigest&)>;

// The bytes a save writes: the head, each frame, then the trailer.
struct TSavedDocument {
    std::vector<std::uint8_t> Head; // the header, screen descriptor and global table
    std::vector<TSavedFramePtr> Frames;

    // Head, frames and the trailer joined: the file.
    std::vector<std::uint8_t> Bytes() const;
    std::int64_t Size() const;
};

// Reads the file a saved document makes without joining its pieces: loading a version of
// hundreds of megabytes then costs no copy of it. The pieces are shared, never written, so
// concurrent readers may read them on other threads.
class TSavedDocumentStream : public platform::TStream {
public:
    explicit TSavedDocumentStream(TSavedDocument document);

    std::int64_t Read(void* buffer, std::int64_t count) override;
    // Read-only: raises "Invalid stream operation".
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, platform::TSeekOrigin origin) override;
    std::int64_t Size() override { return FStarts.back(); }
    std::unique_ptr<platform::TStream> OpenConcurrentReader() override;

    std::string ClassName() const override { return "TSavedDocumentStream"; }

private:
    // The bytes of piece i: the head, the frames, the trailer.
    const std::uint8_t* PieceData(std::size_t i) const;

    TSavedDocument FDocument;
    std::vector<std::int64_t> FStarts; // where each piece starts; the size last
    std::int64_t FPosition = 0;
    std::size_t FPiece = 0; // the piece holding FPosition, or the one before it
};

} // namespace gif
