#pragma once
// FFmpeg, loaded when a video is first read or written rather than at start-up: its libraries
// and theirs are well over a hundred shared objects, which would cost every run of the
// command-line tool tens of milliseconds. The versions loaded are the ones the headers describe.
//
// Only the app layer's video sources include this header; the rest of the program never sees
// FFmpeg's types.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <string>

namespace app {

#define LOOPCRAFT_FFMPEG_FUNCTIONS(X)               \
    X(avformat, av_find_input_format)               \
    X(avformat, avformat_open_input)                \
    X(avformat, avformat_close_input)               \
    X(avformat, avformat_find_stream_info)          \
    X(avformat, av_read_frame)                      \
    X(avformat, av_seek_frame)                      \
    X(avformat, av_stream_get_side_data)            \
    X(avformat, avformat_alloc_output_context2)     \
    X(avformat, avformat_free_context)              \
    X(avformat, avformat_new_stream)                \
    X(avformat, avformat_write_header)              \
    X(avformat, av_interleaved_write_frame)         \
    X(avformat, av_write_trailer)                   \
    X(avformat, avio_alloc_context)                 \
    X(avformat, avio_context_free)                  \
    X(swscale, sws_getCachedContext)                \
    X(swscale, sws_scale)                           \
    X(swscale, sws_freeContext)                     \
    X(swscale, sws_setColorspaceDetails)            \
    X(swscale, sws_getCoefficients)                 \
    X(avcodec, av_packet_alloc)                     \
    X(avcodec, av_packet_free)                      \
    X(avcodec, av_packet_unref)                     \
    X(avcodec, av_packet_rescale_ts)                \
    X(avcodec, avcodec_find_decoder)                \
    X(avcodec, avcodec_find_encoder_by_name)        \
    X(avcodec, avcodec_alloc_context3)              \
    X(avcodec, avcodec_parameters_to_context)       \
    X(avcodec, avcodec_parameters_from_context)     \
    X(avcodec, avcodec_open2)                       \
    X(avcodec, avcodec_free_context)                \
    X(avcodec, avcodec_send_packet)                 \
    X(avcodec, avcodec_receive_frame)               \
    X(avcodec, avcodec_send_frame)                  \
    X(avcodec, avcodec_receive_packet)              \
    X(avutil, av_log_set_level)                     \
    X(avutil, av_frame_alloc)                       \
    X(avutil, av_frame_free)                        \
    X(avutil, av_frame_get_buffer)                  \
    X(avutil, av_frame_make_writable)               \
    X(avutil, av_image_alloc)                       \
    X(avutil, av_malloc)                            \
    X(avutil, av_freep)                             \
    X(avutil, av_dict_set)                          \
    X(avutil, av_dict_free)                         \
    X(avutil, av_opt_set)                           \
    X(avutil, av_display_rotation_get)              \
    X(avutil, av_pix_fmt_desc_get)                  \
    X(avutil, av_strerror)

struct TFFmpeg {
#define LOOPCRAFT_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    LOOPCRAFT_FFMPEG_FUNCTIONS(LOOPCRAFT_FFMPEG_POINTER)
#undef LOOPCRAFT_FFMPEG_POINTER
};

// The functions, or none when a library or a function is missing. The first call loads them
// and quiets FFmpeg's own log: its messages would only repeat, on stderr, what the callers
// report in their errors.
const TFFmpeg* LoadFFmpeg();

// The loaded functions; only for callers that have had LoadFFmpeg succeed (an open file or
// stream implies it).
const TFFmpeg& Av();

// Opens fileName for reading through FFmpeg's file protocol alone, with only the demuxers named
// in demuxers (comma-separated, as FFmpeg names them) tried, a single one without probing, and
// only the decoders named in decoders usable (any, when null); null when FFmpeg cannot be loaded or the file is not one of those formats.
// The name is always taken as a file name: a name that looks like a URL ("http://...") opens
// no connection, and a playlist or a reference inside the file opens nothing beside it.
AVFormatContext* OpenPinnedInput(const std::string& fileName, const char* demuxers, const char* decoders);

// FFmpeg's text for an error code.
std::string FFmpegErrorText(int code);

} // namespace app
