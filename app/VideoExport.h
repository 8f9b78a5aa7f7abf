#pragma once
// Writing an animation in the formats other places take: animated WebP through libwebp's
// animation encoder, APNG, MP4 (H.264) and WebM (VP9) through FFmpeg.
//
// The frames are the pictures the painter shows, composed exactly as `loopcraft-cli frames
// --composed` composes them (gif::ComposeAnimation). Each lasts its frame's delay as web
// browsers play it (gif::BrowserDelayCentis: 0 or 1 hundredths play as 10), so times are exact
// in milliseconds and the animation keeps its pace from the web. Pixels no frame covers stay
// transparent in WebP, APNG and WebM, and show the background colour chosen in MP4, which has
// no transparency; an MP4 of odd width or height is padded to even with that colour on the right
// and at the bottom, as H.264 in 4:2:0 needs. WebP and APNG keep the number of plays.
#include "app/VideoImport.h"
#include "gif/GIFImage.h"

#include <optional>
#include <string>

namespace app {

enum class TVideoFormat { WebP, Apng, Mp4, WebM };

// The format a file name asks for by its extension, in any case: .webp, .png or .apng, .mp4,
// .webm; none for any other.
std::optional<TVideoFormat> VideoFormatOf(const std::string& fileName);

struct TVideoExportOptions {
    // 1 to 100 (held to that range). WebP: the encoder's quality, or with Lossless the effort
    // spent on a smaller file; MP4: H.264's CRF 51 - 0.373 quality (75 is CRF 23); WebM: VP9's
    // CRF 63 - 0.427 quality (75 is CRF 31). APNG is always lossless and takes no quality.
    int Quality = 75;
    // WebP: lossless; MP4 and WebM: the codec's lossless mode, exact up to the conversion to
    // YUV 4:2:0 that players need (lossless H.264 is a profile browsers do not play).
    bool Lossless = false;
    // MP4: what pixels no frame covers show.
    platform::TColor Background = 0xFFFFFF;
};

// Writes document to out in format, through a temporary file beside out that replaces it only
// when complete; progress is told done of total hundredths of a second of the animation and may
// cancel (platform::EAbort). The document is composed from a copy and left as it was. Raises
// EVideoError when the format cannot hold the animation or FFmpeg lacks its encoder, the errors
// of composing (the document cannot be played) and of writing out. The painter plays on a thread
// of its own and draws through the calling thread, which must be the main thread.
void ExportVideo(gif::TGIFImage& document, const std::string& out, TVideoFormat format,
                 const TVideoExportOptions& options, const TVideoProgress& progress = {});

} // namespace app
