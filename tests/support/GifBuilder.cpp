/*
 * Produces GIF byte streams for test fixtures. GifBuilder appends each block to one growing byte
 * vector and returns itself, so calls chain in file order. Image optionally reorders rows with
 * InterlaceRows, then runs LzwEncode and PackCodes, and SubBlocks splits the packed bytes into
 * length-prefixed chunks. ReaderWidths is the single model of how a decoder widens codes;
 * LzwEncode and CodeStream feed it every code they write, so the widths they assign match what a
 * reader expects. The builder records where the screen descriptor's flag byte sits so that
 * GlobalTable, which must come right after the descriptor, can patch it.
 */
#include "support/GifBuilder.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <unordered_map>

namespace testsupport {

namespace {

constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kCommentLabel = 0xFE;
constexpr uint8_t kApplicationLabel = 0xFF;
// GIF codes are at most 12 bits wide, so the code table holds at most 4096 entries.
constexpr int kMaxCodeWidth = 12;
constexpr unsigned kTableLimit = 1u << kMaxCodeWidth;

// Follows the width of the next code exactly as a reader of the stream does.
// Shared by the encoder and CodeStream so that both agree with decoders by
// construction rather than by two hand-written copies of the rule.
class ReaderWidths {
 public:
  explicit ReaderWidths(int minCodeSize) : minCodeSize_(minCodeSize) { Reset(); }

  int Width() const { return width_; }

  // Called after each code is read at the current width, to set up the next one. For example, with
  // minCodeSize 2 the clear code is 4, the width 3 and the next free code 6. The first data code
  // defines nothing, the second makes next free 7, and the third makes it 8, which equals 2^3, so
  // the width becomes 4.
  void Consumed(uint16_t code) {
    const unsigned clear = 1u << minCodeSize_;
    if (code == clear) {
      Reset();
      return;
    }
    // The end code leaves both the width and the table unchanged.
    if (code == clear + 1) return;
    // The first code after a clear has no predecessor to extend, so it
    // defines nothing.
    if (afterClear_) {
      afterClear_ = false;
    } else if (nextFree_ < kTableLimit) {
      ++nextFree_;
    }
    // ">=" rather than "==" matters only for minimum code sizes below 2,
    // where the first free code already equals 2^width at the start.
    if (nextFree_ >= (1u << width_) && width_ < kMaxCodeWidth) ++width_;
  }

 private:
  void Reset() {
    width_ = minCodeSize_ + 1;
    nextFree_ = (1u << minCodeSize_) + 2;
    afterClear_ = true;
  }

  int minCodeSize_;
  int width_ = 0;
  unsigned nextFree_ = 0;
  bool afterClear_ = true;
};

// Smallest number of bits that can hold maxValue: 0 gives 0, 3 gives 2, 4 gives 3.
int BitsFor(unsigned maxValue) {
  int bits = 0;
  while ((1u << bits) <= maxValue) ++bits;
  return bits;
}

}  // namespace

ByteVector Lsb(uint16_t value) {
  return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
}

std::vector<Rgb> Greys(size_t n) {
  if (n == 0 || n > 256) throw std::invalid_argument("Greys: n must be 1..256");
  std::vector<Rgb> colours;
  colours.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Spreads the levels evenly, so n = 3 gives 0, 127 and 255, and n = 1 gives black alone.
    const auto level = static_cast<uint8_t>(n == 1 ? 0 : i * 255 / (n - 1));
    colours.push_back({level, level, level});
  }
  return colours;
}

uint8_t TableSizeField(size_t count) {
  if (count == 0 || count > 256) {
    throw std::invalid_argument("a colour table holds 1..256 colours");
  }
  uint8_t field = 0;
  while ((size_t{2} << field) < count) ++field;
  return field;
}

void WriteFile(const std::string& path, const ByteVector& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing before the stream is checked makes a failed final flush count as a write failure.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

ByteVector PackCodes(const std::vector<Code>& codes) {
  ByteVector out;
  uint32_t pending = 0;
  int pendingBits = 0;
  for (const Code& code : codes) {
    if (code.width < 1 || code.width > 16) {
      throw std::invalid_argument("code width must be 1..16");
    }
    // Masks the value to its width and places it above the bits still waiting, so codes pack least
    // significant bit first; at most 7 pending bits plus 16 new ones fit in 32.
    pending |= (uint32_t{code.value} & ((1u << code.width) - 1)) << pendingBits;
    pendingBits += code.width;
    while (pendingBits >= 8) {
      out.push_back(static_cast<uint8_t>(pending & 0xFF));
      pending >>= 8;
      pendingBits -= 8;
    }
  }
  // The final partial byte keeps zeros in its unused high bits.
  if (pendingBits > 0) out.push_back(static_cast<uint8_t>(pending & 0xFF));
  return out;
}

std::vector<Code> LzwEncode(const ByteVector& indices, int minCodeSize, bool deferClear) {
  if (minCodeSize < 1 || minCodeSize > 8) {
    throw std::invalid_argument("LzwEncode: minimum code size must be 1..8");
  }
  const unsigned clear = 1u << minCodeSize;
  const unsigned end = clear + 1;
  // Every index must be below the clear code, because a larger value would be read as a control
  // code or as a table entry.
  for (uint8_t index : indices) {
    if (index >= clear) {
      throw std::invalid_argument("LzwEncode: pixel value " + std::to_string(index) +
                                  " needs a larger minimum code size");
    }
  }

  ReaderWidths widths(minCodeSize);
  std::vector<Code> out;
  // Each code is given the width the reader will be at, and then the reader model advances.
  auto emit = [&](unsigned code) {
    out.push_back({static_cast<uint16_t>(code), widths.Width()});
    widths.Consumed(static_cast<uint16_t>(code));
  };

  // Key: (prefix code << 8) | next index. The encoder defines each entry one
  // code before the reader does; the reader catches up on the following code.
  std::unordered_map<uint32_t, uint16_t> table;
  // The encoder's own entry counter, which runs one code ahead of the reader model.
  unsigned nextFree = clear + 2;

  emit(clear);
  if (!indices.empty()) {
    // Standard LZW: the prefix is extended while prefix plus next index is in the table; otherwise
    // the prefix is emitted, that string becomes a new entry, and encoding restarts from the
    // index. With minCodeSize 2, the indices 0 0 0 give the codes 4 (clear), 0 (defining 6 = 0 0),
    // 6 and 5 (end).
    unsigned prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
      const uint32_t key = (prefix << 8) | indices[i];
      if (auto found = table.find(key); found != table.end()) {
        prefix = found->second;
        continue;
      }
      emit(prefix);
      // No entries are added past 4096.
      if (nextFree < kTableLimit) table.emplace(key, static_cast<uint16_t>(nextFree++));
      // Without deferClear, a clear code goes out as soon as the table is full and both sides
      // restart with the initial table. With deferClear, encoding continues against the full table
      // and adds no entries.
      if (nextFree == kTableLimit && !deferClear) {
        emit(clear);
        table.clear();
        nextFree = clear + 2;
      }
      prefix = indices[i];
    }
    // The last prefix is still pending when the input ends; empty input gives only the clear and
    // end codes.
    emit(prefix);
  }
  emit(end);
  return out;
}

ByteVector InterlaceRows(const ByteVector& pixels, uint16_t width, uint16_t height) {
  if (pixels.size() != size_t{width} * height) {
    throw std::invalid_argument("InterlaceRows: pixel count does not match width * height");
  }
  static constexpr struct {
    unsigned first;
    unsigned step;
  } kPasses[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
  ByteVector out;
  out.reserve(pixels.size());
  for (const auto& pass : kPasses) {
    for (unsigned y = pass.first; y < height; y += pass.step) {
      const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(size_t{y} * width);
      out.insert(out.end(), row, row + width);
    }
  }
  return out;
}

void GifBuilder::Append(const ByteVector& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void GifBuilder::AppendWord(uint16_t value) { Append(Lsb(value)); }

GifBuilder& GifBuilder::Screen(uint16_t width, uint16_t height, uint8_t backgroundIndex,
                               uint8_t aspectRatio) {
  // 0x70: colour resolution of 8 bits per primary, the value encoders write.
  return Header("89a").ScreenDescriptor(width, height, 0x70, backgroundIndex, aspectRatio);
}

GifBuilder& GifBuilder::GlobalTable(const std::vector<Rgb>& colours, bool sorted) {
  // Any byte appended after the descriptor would sit between it and the table, so the call is
  // refused in that case.
  if (!haveScreen_ || bytes_.size() != screenEnd_) {
    throw std::logic_error("GlobalTable must directly follow the screen descriptor");
  }
  const uint8_t field = TableSizeField(colours.size());
  uint8_t& flags = bytes_[screenFlagsAt_];
  // Keeps the colour resolution bits, and sets the table-present bit, the sorted bit when asked,
  // and the size field.
  flags = static_cast<uint8_t>((flags & 0x70) | 0x80 | (sorted ? 0x08 : 0) | field);
  // For example, 4 colours give field 1 and a table of 2^2 entries, so this is 2.
  globalTableBits_ = field + 1;
  return ColorTable(colours);
}

GifBuilder& GifBuilder::Loop(uint16_t count) {
  // Sub-block id 1 carries the repeat count.
  const ByteVector word = Lsb(count);
  return Application("NETSCAPE2.0", {0x01, word[0], word[1]});
}

GifBuilder& GifBuilder::Control(uint16_t delay, int disposal, int transparentIndex,
                                bool userInput) {
  if (transparentIndex < -1 || transparentIndex > 255) {
    throw std::invalid_argument("Control: transparent index must be -1..255");
  }
  // Disposal goes in bits 2-4, user input in bit 1, and the transparency flag in bit 0.
  const auto flags = static_cast<uint8_t>(((disposal & 0x07) << 2) | (userInput ? 0x02 : 0) |
                                          (transparentIndex >= 0 ? 0x01 : 0));
  Append({kExtensionIntroducer, kGraphicControlLabel, 0x04, flags});
  AppendWord(delay);
  // With no transparency the index byte is written as 0 and the flag bit says to ignore it; the
  // trailing 0 ends the extension's block chain.
  Append({static_cast<uint8_t>(transparentIndex >= 0 ? transparentIndex : 0), 0x00});
  return *this;
}

GifBuilder& GifBuilder::Comment(std::string_view text) {
  return Extension(kCommentLabel, ByteVector(text.begin(), text.end()));
}

GifBuilder& GifBuilder::Extension(uint8_t label, const ByteVector& data) {
  Append({kExtensionIntroducer, label});
  return SubBlocks(data);
}

GifBuilder& GifBuilder::Application(std::string_view identifier, const ByteVector& data) {
  if (identifier.size() > 255) throw std::invalid_argument("Application: identifier too long");
  Append({kExtensionIntroducer, kApplicationLabel, static_cast<uint8_t>(identifier.size())});
  RawText(identifier);
  return SubBlocks(data);
}

GifBuilder& GifBuilder::Image(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                              const ByteVector& pixels, const ImageOptions& options) {
  if (pixels.size() != size_t{width} * height) {
    throw std::invalid_argument("Image: pixel count does not match width * height");
  }
  const bool local = !options.localTable.empty();
  const uint8_t localField = local ? TableSizeField(options.localTable.size()) : 0;
  // A local table, when given, sets the colour depth for this image instead of the global one.
  const int tableBits = local ? localField + 1 : globalTableBits_;

  int minCodeSize = options.minCodeSize;
  // The automatic size is the largest of 2, the table's bits and the bits of the largest pixel;
  // for example, a 16-colour table with pixels up to 3 gives 4.
  if (minCodeSize == 0) {
    const unsigned maxPixel = pixels.empty() ? 0 : *std::max_element(pixels.begin(), pixels.end());
    minCodeSize = std::max({2, tableBits, BitsFor(maxPixel)});
  }

  const auto flags = static_cast<uint8_t>((local ? 0x80 | localField : 0) |
                                          (options.interlaced ? 0x40 : 0));
  ImageDescriptor(left, top, width, height, flags);
  if (local) ColorTable(options.localTable);

  // Rows are reordered before compression, and the descriptor's interlace flag tells the reader to
  // undo it.
  const ByteVector stored = options.interlaced ? InterlaceRows(pixels, width, height) : pixels;
  Append({static_cast<uint8_t>(minCodeSize)});
  return SubBlocks(PackCodes(LzwEncode(stored, minCodeSize, options.deferClear)));
}

GifBuilder& GifBuilder::Trailer() {
  Append({kTrailer});
  return *this;
}

GifBuilder& GifBuilder::Raw(const ByteVector& bytes) {
  Append(bytes);
  return *this;
}

GifBuilder& GifBuilder::RawText(std::string_view text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return *this;
}

GifBuilder& GifBuilder::Header(std::string_view version) {
  return RawText("GIF").RawText(version);
}

GifBuilder& GifBuilder::ScreenDescriptor(uint16_t width, uint16_t height, uint8_t flags,
                                         uint8_t backgroundIndex, uint8_t aspectRatio) {
  AppendWord(width);
  AppendWord(height);
  // Recorded so that GlobalTable can find the flag byte and check that nothing has been appended
  // since.
  screenFlagsAt_ = bytes_.size();
  Append({flags, backgroundIndex, aspectRatio});
  screenEnd_ = bytes_.size();
  haveScreen_ = true;
  // Derived from the flags, so a descriptor written by hand with a table bit set also informs
  // Image's automatic code size.
  globalTableBits_ = (flags & 0x80) ? (flags & 0x07) + 1 : 0;
  return *this;
}

GifBuilder& GifBuilder::ImageDescriptor(uint16_t left, uint16_t top, uint16_t width,
                                        uint16_t height, uint8_t flags) {
  Append({kImageSeparator});
  AppendWord(left);
  AppendWord(top);
  AppendWord(width);
  AppendWord(height);
  Append({flags});
  return *this;
}

GifBuilder& GifBuilder::ColorTable(const std::vector<Rgb>& colours) {
  // Pads short tables with black up to the announced power of two; for example, 5 colours write 8
  // entries.
  const size_t entries = size_t{2} << TableSizeField(colours.size());
  for (size_t i = 0; i < entries; ++i) {
    const Rgb c = i < colours.size() ? colours[i] : Rgb{};
    Append({c.r, c.g, c.b});
  }
  return *this;
}

GifBuilder& GifBuilder::CodeStream(int minCodeSize, const std::vector<uint16_t>& codes) {
  // At 11 the starting width is already 12, the limit ReaderWidths grows to.
  if (minCodeSize < 0 || minCodeSize >= kMaxCodeWidth) {
    throw std::invalid_argument("CodeStream: minimum code size must be 0..11");
  }
  ReaderWidths widths(minCodeSize);
  std::vector<Code> sized;
  sized.reserve(codes.size());
  for (uint16_t value : codes) {
    sized.push_back({value, widths.Width()});
    widths.Consumed(value);
  }
  Append({static_cast<uint8_t>(minCodeSize)});
  return SubBlocks(PackCodes(sized));
}

// Nothing is tracked or checked here; each Code's own width goes straight to PackCodes.
GifBuilder& GifBuilder::CodeStreamWithWidths(uint8_t minCodeSize, const std::vector<Code>& codes) {
  Append({minCodeSize});
  return SubBlocks(PackCodes(codes));
}

GifBuilder& GifBuilder::SubBlocks(const ByteVector& data) {
  // Data of 600 bytes becomes blocks of 255, 255 and 90, and empty data writes only the
  // terminating zero.
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t length = std::min<size_t>(255, data.size() - at);
    bytes_.push_back(static_cast<uint8_t>(length));
    bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                  data.begin() + static_cast<std::ptrdiff_t>(at + length));
  }
  // The zero-length block that ends the chain.
  bytes_.push_back(0);
  return *this;
}

}  // namespace testsupport
