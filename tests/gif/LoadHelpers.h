/*
 * Loads a document from bytes in memory and gathers what the load reported: each warning text, the
 * message of any GIFException, and where reading stopped. FramePixels copies a frame's pixel bytes
 * out.
 */
#pragma once
// Loading fixtures built in memory, with the warnings and error they raise.
#include "gif/GIFImage.h"
#include "platform/Streams.h"

#include <string>
#include <vector>

struct LoadResult {
    std::vector<std::string> warnings;
    std::string error; // empty when the load succeeded
    std::int64_t endPosition = 0;
};

inline LoadResult LoadBytes(gif::TGIFImage& document, const std::vector<std::uint8_t>& bytes)
{
    LoadResult result;
    document.OnWarning = [&result](platform::TObject*, std::uint8_t, const std::string& text) {
        result.warnings.push_back(text);
    };
    platform::TMemoryStream stream(bytes);
    try {
        document.LoadFromStream(stream);
    } catch (const gif::GIFException& e) {
        result.error = e.what();
    }
    result.endPosition = stream.Position();
    // The handler holds result by reference, so it is cleared before result leaves this function.
    document.OnWarning = nullptr;
    return result;
}

inline std::vector<std::uint8_t> FramePixels(const gif::TGIFSubImage& frame)
{
    return {frame.Pixels(), frame.Pixels() + frame.PixelBytes()};
}
