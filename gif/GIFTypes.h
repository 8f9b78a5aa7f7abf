#pragma once
// Enumerations, process-wide settings and constants shared by the whole GIF library.
#include "platform/Geometry.h"

#include <cstdint>

namespace gif {

using platform::TColor;

// Colour value meaning "no colour" where a colour may be absent.
constexpr TColor NoColor = 0x1FFFFFFF;

// GIF version a document or element needs; versions compare by value.
enum TFormatVersion : std::uint8_t {
    verUnknown = 0, // a document without frames
    ver87a = 1,
    ver89a = 2,
};

// Disposal method, bits 2-4 of the graphic control block's packed byte. Values 4 to 7 are
// undefined by the format but kept as read and written back unchanged.
enum TDisposalKind : std::uint8_t {
    dispNone = 0,       // no disposal specified
    dispKeep = 1,       // leave the frame in place
    dispBackground = 2, // restore the frame's area to the background
    dispPrevious = 3,   // restore what was there before the frame
};

enum TEncoderKind : std::uint8_t { encLZW = 0, encRLE = 1 };

using TPaintFlags = std::uint16_t;
constexpr TPaintFlags paintThreaded = 0x0001;
constexpr TPaintFlags paintTransparent = 0x0002;
constexpr TPaintFlags paintAnimate = 0x0004;
constexpr TPaintFlags paintLoop = 0x0008;
constexpr TPaintFlags paintLoopForever = 0x0010;
constexpr TPaintFlags paintCheckCanvas = 0x0020;
constexpr TPaintFlags paintDirect = 0x0040;
constexpr TPaintFlags paintClearAtStart = 0x0080;
constexpr TPaintFlags paintTile = 0x0100;
constexpr TPaintFlags paintDither = 0x0200;
constexpr TPaintFlags paintAutoDither = 0x0400;

enum TReductionMethod : std::uint8_t {
    redKeepAll = 0,
    redSystem20 = 1,
    redHalftone256 = 2,
    redSystemGray4 = 3,
    redBlackWhite = 4,
    redGray256 = 5,
    redWebCube216 = 6,
    redOctree = 7,
    redOctreeSystem = 8,
    redFixedPalette = 9,
};

enum TDitherKind : std::uint8_t {
    ditherNone = 0,
    ditherFloydSteinberg = 1,
    ditherStucki = 2,
    ditherSierra = 3,
    ditherJarvisJudiceNinke = 4,
    ditherStevensonArce = 5,
    ditherBurkes = 6,
};

// Steps of the document optimization; a set of them is one byte, each step's bit 1 shl its
// ordinal.
using TOptimizeSteps = std::uint8_t;
constexpr TOptimizeSteps stepTrimFrames = 0x01;              // crop transparent borders, drop emptied frames
constexpr TOptimizeSteps stepDuplicatesToTransparent = 0x02; // pixels repeating the previous frame
constexpr TOptimizeSteps stepDropInvisible = 0x04;           // blocks and settings nobody sees
constexpr TOptimizeSteps stepSortColorMaps = 0x08;           // every colour table in order of use
constexpr TOptimizeSteps stepReduceColors = 0x10;            // asks for no work of its own

// Platform thread priority, 0 (idle) to 6 (time-critical).
using TThreadPriority = std::uint8_t;

// Severity the library passes with every warning.
constexpr std::uint8_t WarningSeverity = 1;

// Process-wide settings; a new document copies the first seven.
extern TPaintFlags DefaultPaintFlags;
extern TReductionMethod DefaultReductionMethod;
extern int DefaultReductionDepth;
extern TDitherKind DefaultDitherKind;
extern TEncoderKind DefaultEncoderKind;
extern TThreadPriority DefaultPainterPriority;
extern int DefaultPlaybackSpeed;
extern bool DecodeBitmapOnLoad;
extern bool OptimizeOnPropertyStore;
extern bool PaletteDisplay;
// Loading decodes frames' image data on a second thread ahead of the reader, where the
// machine has a second core and the stream can be read from two threads: in streams with at
// least DecodeAheadFromBytes bytes after the screen header (below 0: never), the frames with
// at least DecodeAheadFrameBytes bytes of image data or at least DecodeAheadFramePixels
// pixels. The document that results is the same either way.
extern std::int64_t DecodeAheadFromBytes;
extern std::int64_t DecodeAheadFrameBytes;
extern std::int64_t DecodeAheadFramePixels;
// Bound on the pixels of all a document's frames together, checked whenever a frame's pixels
// are reserved. The default, 2^32, takes a full-HD screen recording of some two thousand
// frames; a process that cannot afford that much memory per document (the fuzzers, the
// tests) sets a lower one before it loads anything.
extern std::int64_t MaxDocumentPixels;

// Bounds on what one untrusted file can make the reader allocate, besides MaxDocumentPixels
// above. A GIF of a few bytes can declare a 65535 x 65535 frame, or thousands of frames that
// each take the whole screen.
constexpr std::int64_t MaxFramePixels = std::int64_t{1} << 27; // 134 217 728 pixels
constexpr int MaxFrames = 100000;
// A file of three-byte empty extension blocks makes an object of a hundred bytes or more from
// each; a million is ten per frame at MaxFrames and about 100 MB at most.
constexpr int MaxExtensions = 1000000;

// Smallest b >= 1 with 2^b >= count; 0 for no entries.
int EntryBitsOf(int count);

} // namespace gif
