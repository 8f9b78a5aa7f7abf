#pragma once
// Animated WebP files read back by libwebp's demuxer and animation decoder, as a viewer reads
// them, for the tests of what Loopcraft writes.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct WebPRead {
    int loopCount = -1;
    int width = 0;
    int height = 0;
    std::vector<int> durations; // milliseconds
    std::vector<std::vector<std::uint8_t>> canvases; // RGBA, as a viewer shows each frame
};

// Nothing read (loopCount -1) when libwebp cannot read file.
WebPRead ReadWebP(const std::string& file);

} // namespace testsupport
