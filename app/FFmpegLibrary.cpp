#include "app/FFmpegLibrary.h"

#include <dlfcn.h>
#include <map>
#include <utility>

namespace app {

namespace {

std::string SharedObject(const char* library, int major)
{
    return "lib" + std::string(library) + ".so." + std::to_string(major);
}

} // namespace

const TFFmpeg* LoadFFmpeg()
{
    static const TFFmpeg* loaded = []() -> const TFFmpeg* {
        const std::pair<const char*, int> majors[] = {
            {"avutil", LIBAVUTIL_VERSION_MAJOR},
            {"swscale", LIBSWSCALE_VERSION_MAJOR},
            {"avcodec", LIBAVCODEC_VERSION_MAJOR},
            {"avformat", LIBAVFORMAT_VERSION_MAJOR},
        };
        std::map<std::string, void*> handles;
        for (const auto& [library, major] : majors) {
            // Kept for the life of the process, as the functions are.
            void* handle = dlopen(SharedObject(library, major).c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr)
                return nullptr;
            handles[library] = handle;
        }
        static TFFmpeg functions;
#define LOOPCRAFT_FFMPEG_RESOLVE(library, name)                                                                      \
    functions.name = reinterpret_cast<decltype(&::name)>(dlsym(handles[#library], #name));                            \
    if (functions.name == nullptr)                                                                                   \
        return nullptr;
        LOOPCRAFT_FFMPEG_FUNCTIONS(LOOPCRAFT_FFMPEG_RESOLVE)
#undef LOOPCRAFT_FFMPEG_RESOLVE
        functions.av_log_set_level(AV_LOG_QUIET);
        return &functions;
    }();
    return loaded;
}

const TFFmpeg& Av()
{
    return *LoadFFmpeg();
}

AVFormatContext* OpenPinnedInput(const std::string& fileName, const char* demuxers, const char* decoders)
{
    if (LoadFFmpeg() == nullptr)
        return nullptr;
    AVDictionary* options = nullptr;
    Av().av_dict_set(&options, "protocol_whitelist", "file", 0);
    Av().av_dict_set(&options, "format_whitelist", demuxers, 0);
    if (decoders != nullptr)
        Av().av_dict_set(&options, "codec_whitelist", decoders, 0);
    // The demuxers' own doors to other files stay shut (they are so by default; said here so
    // that a change of default cannot open them).
    Av().av_dict_set(&options, "enable_drefs", "0", 0);
    Av().av_dict_set(&options, "use_absolute_path", "0", 0);
    // A stream per track: a file declaring thousands would make as many decoders' worth of state.
    Av().av_dict_set(&options, "max_streams", "64", 0);
    // One demuxer named is the format the caller expects: it reads the file without probing.
    const std::string names(demuxers);
    const AVInputFormat* forced = names.find(',') == std::string::npos ? Av().av_find_input_format(demuxers) : nullptr;
    AVFormatContext* format = nullptr;
    // "file:" makes the protocol the file's, whatever the name looks like.
    const std::string url = "file:" + fileName;
    const int result = Av().avformat_open_input(&format, url.c_str(), forced, &options);
    Av().av_dict_free(&options);
    if (result < 0)
        return nullptr; // frees what it made
    return format;
}

std::string FFmpegErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (LoadFFmpeg() == nullptr || Av().av_strerror(code, text, sizeof text) < 0)
        return "error " + std::to_string(code);
    return text;
}

} // namespace app
