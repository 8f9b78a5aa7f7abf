/*
 * Reads an animated WebP file twice through libwebp. The demuxer gives the loop count, the canvas
 * size and each frame's duration. The animation decoder then gives the fully composed RGBA canvas
 * of each frame. A file the demuxer rejects returns the default WebPRead, with loopCount -1.
 */
#include "support/WebPReader.h"

#include <webp/demux.h>

#include <fstream>
#include <iterator>

namespace testsupport {

WebPRead ReadWebP(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    // The whole file stays in bytes, which both libwebp passes borrow through data, so it must
    // outlive them.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    WebPRead read;
    WebPDemuxer* demuxer = WebPDemux(&data);
    if (demuxer == nullptr)
        return read;
    read.loopCount = static_cast<int>(WebPDemuxGetI(demuxer, WEBP_FF_LOOP_COUNT));
    read.width = static_cast<int>(WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_WIDTH));
    read.height = static_cast<int>(WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_HEIGHT));
    WebPIterator frame;
    // Frame numbers start at 1. The do-while records the first frame before advancing.
    if (WebPDemuxGetFrame(demuxer, 1, &frame)) {
        do
            read.durations.push_back(frame.duration);
        while (WebPDemuxNextFrame(&frame));
        WebPDemuxReleaseIterator(&frame);
    }
    WebPDemuxDelete(demuxer);
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    while (decoder != nullptr && WebPAnimDecoderGetNext(decoder, &canvas, &timestamp))
        read.canvases.emplace_back(canvas, canvas + static_cast<std::size_t>(read.width) * read.height * 4);
    WebPAnimDecoderDelete(decoder);
    return read;
}

} // namespace testsupport
