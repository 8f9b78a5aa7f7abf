#pragma once
// The ffmpeg and ffprobe programs as the video tests use them: clips made at test time with
// FFmpeg's own encoders, and files read back by FFmpeg's demuxers and decoders, so that neither
// side of a test is the code under test. A test whose clip cannot be made (no ffmpeg, an encoder
// missing) skips.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The file name quoted for the shell.
std::string ShellQuoted(const std::string& text);

// Runs a shell command; its exit code and standard output.
struct CommandResult {
    int exitCode = -1;
    std::string out;
};
CommandResult RunCommand(const std::string& command);

// Makes out with "ffmpeg -y ARGS OUT" (args a shell word list). Returns "" when made, otherwise
// why not.
std::string MakeClip(const std::string& args, const std::string& out);

// A video as ffprobe reads it: the first video stream's frames counted by decoding them, its
// size and codec, and the running time (the container's duration, or where the last packet ends
// when the container does not say).
struct VideoProbe {
    int frames = -1;
    double runningTime = -1;
    int width = 0;
    int height = 0;
    std::string codec;
};
VideoProbe ProbeWithFFmpeg(const std::string& file);

// Every frame of file's first video stream decoded by ffmpeg as RGBA, one after the other;
// decoder names the decoder to use (libvpx-vp9 reads VP9's transparency), or "" for FFmpeg's
// choice.
std::vector<std::uint8_t> DecodeRgbaWithFFmpeg(const std::string& file, const std::string& decoder = "");

} // namespace testsupport
