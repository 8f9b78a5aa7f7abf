/*
 * Decodes a GIF file with giflib into one vector of colour indices per image, in file order. The
 * steps run in order (open, read every image, copy each raster, close), and a failure at any of
 * them returns nullopt with giflib's message.
 */
#include "support/GiflibReference.h"

#include <gif_lib.h>

namespace testsupport {

namespace {

std::string ErrorText(int code) {
  const char* text = GifErrorString(code);
  // Falls back to the numeric code when giflib has no text for it.
  return text ? std::string(text) : "giflib error " + std::to_string(code);
}

}  // namespace

std::optional<std::vector<std::vector<uint8_t>>> GiflibDecode(const std::string& path,
                                                              std::string* error) {
  auto fail = [error](const std::string& text) {
    if (error) *error = text;
    return std::nullopt;
  };

  int openError = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &openError);
  if (!gif) return fail(ErrorText(openError));

  // DGifSlurp reads every image and undoes interlacing.
  if (DGifSlurp(gif) != GIF_OK) {
    // The message is read before closing, since closing frees gif.
    const std::string text = ErrorText(gif->Error);
    DGifCloseFile(gif, nullptr);
    return fail(text);
  }

  std::vector<std::vector<uint8_t>> frames;
  frames.reserve(static_cast<size_t>(gif->ImageCount));
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const size_t count =
        static_cast<size_t>(image.ImageDesc.Width) * static_cast<size_t>(image.ImageDesc.Height);
    if (image.RasterBits) {
      frames.emplace_back(image.RasterBits, image.RasterBits + count);
    } else {
      // Keeps one frame per image, sized width * height, even when the image has no raster data.
      frames.emplace_back(count, uint8_t{0});
    }
  }

  int closeError = 0;
  if (DGifCloseFile(gif, &closeError) != GIF_OK) return fail(ErrorText(closeError));
  return frames;
}

}  // namespace testsupport
