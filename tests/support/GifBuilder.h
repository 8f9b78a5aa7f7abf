// Builds GIF files byte by byte for test fixtures.
//
// Deliberately independent of the library under test: a fixture produced by
// the same code that reads it would agree with the reader's mistakes. The
// builder is checked against giflib instead (GifBuilderTest).
//
// A whole file in one expression:
//
//   auto gif = GifBuilder()
//                  .Screen(4, 2).GlobalTable(Greys(4)).Loop(0)
//                  .Control(10, 2, -1).Comment("hello")
//                  .Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0})
//                  .Trailer()
//                  .Bytes();
//
// High-level calls produce well-formed blocks. The low-level calls (Raw,
// RawText, Header, ScreenDescriptor, ImageDescriptor, ColorTable, CodeStream,
// SubBlocks) write exactly what they are given, so malformed files are as
// easy to make as good ones. Misuse that can only be a mistake in the test
// itself (pixel count not matching the size, more than 256 colours) throws
// std::invalid_argument or std::logic_error.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

using ByteVector = std::vector<uint8_t>;

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The two bytes of a 16-bit field as the format stores it, low byte first.
ByteVector Lsb(uint16_t value);

// n distinct grey levels from black to white (n in 1..256).
std::vector<Rgb> Greys(size_t n);

// Value of the 3-bit size field of a colour table flag byte for a table of
// `count` colours: the table holds 2^(field+1) entries, the smallest that fit.
uint8_t TableSizeField(size_t count);

// Writes `bytes` to `path`, replacing the file; throws std::runtime_error.
void WriteFile(const std::string& path, const ByteVector& bytes);

// One LZW code with the width, in bits, at which it is packed.
struct Code {
  uint16_t value = 0;
  int width = 0;
};

// Positional braces give the fields in order ({localTable, interlaced,
// minCodeSize}); for one option alone, chain the setters:
// ImageOptions().Interlaced(). (Designated initializers would read better but
// GCC 12 warns about every field they leave out.)
struct ImageOptions {
  // Written after the descriptor when not empty (padded with black to a
  // power of two); the image then uses it instead of the global table.
  std::vector<Rgb> localTable;
  // Pixels are still given top to bottom; the builder stores the rows in
  // the four-pass order (every 8th from 0, every 8th from 4, every 4th
  // from 2, every 2nd from 1) and sets the descriptor's interlace flag.
  bool interlaced = false;
  // 0 picks the smallest size that covers the colour table in use and every
  // pixel value, never below 2. Otherwise 1..8 (1 is below what encoders
  // write, but readers meet it), and every pixel must be below 2^minCodeSize.
  int minCodeSize = 0;
  // When the code table reaches 4096 entries, keep emitting 12-bit codes
  // against the full table instead of sending a clear code. Legal, rare in
  // the wild, and a classic place for decoders to go wrong.
  bool deferClear = false;

  ImageOptions& LocalTable(std::vector<Rgb> colours) {
    localTable = std::move(colours);
    return *this;
  }
  ImageOptions& Interlaced(bool on = true) {
    interlaced = on;
    return *this;
  }
  ImageOptions& MinCodeSize(int size) {
    minCodeSize = size;
    return *this;
  }
  ImageOptions& DeferClear(bool on = true) {
    deferClear = on;
    return *this;
  }
};

class GifBuilder {
 public:
  // --- High level: well-formed blocks --------------------------------------

  // Signature and version ("GIF89a"), then a logical screen descriptor with
  // no global table and 8-bit colour resolution.
  GifBuilder& Screen(uint16_t width, uint16_t height, uint8_t backgroundIndex = 0,
                     uint8_t aspectRatio = 0);

  // Appends a global colour table and sets its flag and size in the screen
  // descriptor. Must directly follow Screen().
  GifBuilder& GlobalTable(const std::vector<Rgb>& colours, bool sorted = false);

  // Application extension that makes viewers repeat the animation;
  // 0 = forever, otherwise the number of repetitions.
  GifBuilder& Loop(uint16_t count);

  // Graphic control extension for the next image.
  //   delay            in hundredths of a second
  //   disposal         0 unspecified, 1 leave in place, 2 restore to
  //                    background, 3 restore to previous (4..7 reserved; the
  //                    low 3 bits are written as given)
  //   transparentIndex colour index that is not drawn, or -1 for none
  GifBuilder& Control(uint16_t delay, int disposal = 0, int transparentIndex = -1,
                      bool userInput = false);

  GifBuilder& Comment(std::string_view text);

  // Any extension: introducer, label, then `data` as sub-blocks.
  GifBuilder& Extension(uint8_t label, const ByteVector& data);

  // Application extension; `identifier` is the 8-byte name followed by the
  // 3-byte authentication code (11 bytes, not checked, written as given).
  GifBuilder& Application(std::string_view identifier, const ByteVector& data);

  // Descriptor, optional local table and LZW-compressed pixels (one colour
  // index per pixel, row by row, width * height of them).
  GifBuilder& Image(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                    const ByteVector& pixels, const ImageOptions& options = {});

  // The ';' that ends the file.
  GifBuilder& Trailer();

  // --- Low level: exactly the bytes asked for ------------------------------

  GifBuilder& Raw(const ByteVector& bytes);
  GifBuilder& RawText(std::string_view text);

  // "GIF" followed by `version` as given (normally "87a" or "89a").
  GifBuilder& Header(std::string_view version = "89a");

  // Flag byte: bit 7 global table present, bits 4-6 colour resolution - 1,
  // bit 3 sorted, bits 0-2 table size field (see TableSizeField).
  GifBuilder& ScreenDescriptor(uint16_t width, uint16_t height, uint8_t flags,
                               uint8_t backgroundIndex = 0, uint8_t aspectRatio = 0);

  // Flag byte: bit 7 local table present, bit 6 interlaced, bit 5 sorted,
  // bits 0-2 table size field.
  GifBuilder& ImageDescriptor(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                              uint8_t flags = 0);

  // A colour table's bytes, padded with black to the size TableSizeField
  // announces. Sets no flags.
  GifBuilder& ColorTable(const std::vector<Rgb>& colours);

  // The LZW minimum code size byte, then `codes` packed LSB-first and chained
  // into sub-blocks. The width of each code is tracked the way a decoder
  // tracks it, so a test lists code values only:
  //   - width starts at minCodeSize + 1 and the first free code at clear + 2;
  //   - a clear code (2^minCodeSize) resets both;
  //   - the end code (clear + 1) changes nothing;
  //   - every other code defines a table entry, except the first after a
  //     clear (or at the start), and the free code stops at 4096;
  //   - after each such code, once the first free code reaches 2^width the
  //     width grows by one, up to 12.
  // Values are not checked: codes beyond the table, data after the end code
  // and missing clear codes are written as given. No end code is added.
  // minCodeSize 0..11.
  GifBuilder& CodeStream(int minCodeSize, const std::vector<uint16_t>& codes);

  // As CodeStream, but every code carries its own width (1..16) and nothing
  // is tracked; for streams whose widths no decoder would expect.
  // `minCodeSize` is written as given.
  GifBuilder& CodeStreamWithWidths(uint8_t minCodeSize, const std::vector<Code>& codes);

  // `data` in sub-blocks of at most 255 bytes, each after its length byte,
  // then the zero-length block that ends the chain.
  GifBuilder& SubBlocks(const ByteVector& data);

  // --- Results -------------------------------------------------------------

  const ByteVector& Bytes() const { return bytes_; }
  size_t Size() const { return bytes_.size(); }

 private:
  void Append(const ByteVector& bytes);
  void AppendWord(uint16_t value);

  ByteVector bytes_;
  // Offset of the screen descriptor's flag byte, so GlobalTable can set it.
  size_t screenFlagsAt_ = 0;
  size_t screenEnd_ = 0;
  bool haveScreen_ = false;
  int globalTableBits_ = 0;  // log2 of the global table's entry count, 0 = none
};

// The pieces Image() is made of, for tests that need the bytes on their own.

// Packs codes LSB-first into bytes; the last byte is padded with zero bits.
ByteVector PackCodes(const std::vector<Code>& codes);

// The codes a GIF encoder emits for `indices` (clear code first, end code
// last), with the width of each.
std::vector<Code> LzwEncode(const ByteVector& indices, int minCodeSize, bool deferClear = false);

// `pixels` (row by row) reordered into the interlaced storage order.
ByteVector InterlaceRows(const ByteVector& pixels, uint16_t width, uint16_t height);

}  // namespace testsupport
