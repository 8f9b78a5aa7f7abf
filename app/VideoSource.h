#pragma once
// The frames of a video file in time order, for the import and its probe: FFmpeg's demuxers and
// decoders for the containers, libwebp's animation decoder for animated WebP (which FFmpeg 5
// cannot decode). Internal to the app layer.
#include "app/FramePlacer.h"
#include "app/VideoImport.h"

#include <memory>
#include <string>

namespace app {

class TVideoSource {
public:
    // Opens fileName and reads its headers; raises EVideoError when it is not a video read here.
    static std::unique_ptr<TVideoSource> Open(const std::string& fileName);
    virtual ~TVideoSource() = default;

    virtual const TVideoInfo& Info() const = 0;
    // Where the file's own headers say the video ends, in seconds; 0 when they do not say. A
    // read that stops well before it has met a file cut short.
    virtual double DeclaredEnd() const = 0;
    // Makes the next frame the one on screen at seconds, or an earlier one.
    virtual void SeekBefore(double seconds) = 0;
    // The next frame, none after the last; raises EVideoError for data that cannot be decoded.
    virtual std::unique_ptr<TSourceFrame> Next() = 0;
};

} // namespace app
