#pragma once
// Reads the picture file types that are neither GIF nor BMP into a bitmap of at most 256
// colours, or of all its colours for a caller that reduces them itself. One reader serves all
// loads; it keeps its last picture until the next load.
//
// Pictures come from anywhere, so the image library is held to the decoders of those types:
// every other one is taken out of it when the first reader is made, it may run no program,
// fetch no URL and open no file but the temporary ones it makes itself, and each read is
// bounded in memory and in time.
#include "gif/GIFTypes.h"
#include "platform/Bitmap.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace app {

// How a picture's colours come out of the reader: reduced to a table of at most 256 (an 8-bit
// bitmap), or in full at 24 bits a pixel, for a caller that chooses the colours itself.
enum class TPictureColors { Reduced, Full };

// Sets the image library up as the reader holds it (its decoders pinned, its resources bounded),
// once for the process: for every other use of the library, too.
void InitializeImageLibrary();

class TImageReader {
public:
    TImageReader();
    ~TImageReader();
    TImageReader(const TImageReader&) = delete;
    TImageReader& operator=(const TImageReader&) = delete;

    // Whether files of that type (ImageFileTypes) are read here.
    static bool Reads(int type);

    // Loads fileName as a file of that type, its colours as asked. False, with the reason in
    // LastFailure and the previous picture dropped, when the type is not read here or anything
    // fails.
    bool LoadFromFile(const std::string& fileName, int type, TPictureColors colors = TPictureColors::Reduced);

    // The picture last loaded: 8 bits per pixel with its colour table, or 24 bits when loaded
    // with its colours in full; empty after a failure.
    const platform::TBitmap& Bitmap() const { return *FBitmap; }
    // The pixels the picture last loaded leaves mostly see-through (less than half covered),
    // row by row, laid on white in Bitmap; empty when the picture has no alpha or none is clear.
    const std::vector<bool>& ClearPixels() const { return FClearPixels; }
    const std::string& LastFailure() const { return FLastFailure; }

    // How long one read may take (MaxImageReadTime unless set): a read still going then stops
    // and fails. The library is asked at each step it reports, every few rows of pixels and
    // every drawing step of a metafile.
    void SetTimeLimit(std::chrono::milliseconds limit) { FTimeLimit = limit; }

private:
    std::unique_ptr<platform::TBitmap> FBitmap;
    std::vector<bool> FClearPixels;
    std::string FLastFailure;
    std::chrono::milliseconds FTimeLimit;
};

// Bounds on what one picture file may make the image library allocate, checked from the
// file's header before any pixel memory is taken: the same frame size the GIF reader accepts.
constexpr long long MaxImagePixels = gif::MaxFramePixels;
constexpr long long MaxImageSide = 65535;
// Files larger than this are not read at all.
constexpr long long MaxImageFileBytes = 1LL << 28;
// A picture at the pixel bound decodes in a few seconds; a read that takes this long is a
// file made to keep the reader busy (a metafile of millions of full-page fills, say).
constexpr std::chrono::seconds MaxImageReadTime{30};

} // namespace app
