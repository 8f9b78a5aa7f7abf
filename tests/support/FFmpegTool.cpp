/*
 * Runs the ffmpeg and ffprobe programs through the shell for tests. RunCommand sends a command's
 * standard output into a string and turns its wait status into an exit code. The other functions
 * build command lines around RunCommand and quote each file name with ShellQuoted. MakeClip checks
 * that ffmpeg can be found before encoding. ProbeWithFFmpeg parses ffprobe's key=value lines into
 * a VideoProbe, and DecodeRgbaWithFFmpeg keeps the raw RGBA bytes ffmpeg writes to standard
 * output.
 */
#include "support/FFmpegTool.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <sys/wait.h>

namespace testsupport {

// Wraps the text in single quotes, inside which the shell expands nothing; each embedded quote
// becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

CommandResult RunCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    // If the shell cannot be started, the result keeps its default exit code of -1 and empty
    // output.
    if (pipe == nullptr)
        return result;
    char buffer[65536];
    // Reads until fread returns 0, so output of any length is collected; standard error is
    // captured only when the command itself redirects it with 2>&1.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    // A command that did not exit normally, such as one killed by a signal, reports -1 instead of
    // a status.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string MakeClip(const std::string& args, const std::string& out)
{
    // command -v succeeds only when ffmpeg is found, so a missing program gives a readable reason
    // instead of a shell error.
    if (RunCommand("command -v ffmpeg >/dev/null 2>&1").exitCode != 0)
        return "the ffmpeg program is not installed";
    const CommandResult made =
        RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " " + ShellQuoted(out) + " 2>&1");
    if (made.exitCode != 0)
        return "ffmpeg " + args + ": " + made.out;
    return {};
}

VideoProbe ProbeWithFFmpeg(const std::string& file)
{
    const CommandResult probed = RunCommand(
        "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
        "stream=nb_read_frames,width,height,codec_name:format=duration:packet=pts_time,duration_time "
        "-of default=noprint_wrappers=1 " +
        ShellQuoted(file));
    VideoProbe probe;
    if (probed.exitCode != 0)
        return probe;
    std::istringstream lines(probed.out);
    std::string line;
    // Both durations start at -1 so an absent value stays distinguishable; pts holds the latest
    // packet start, which the following duration_time line adds to, e.g. pts 1.9 and duration 0.1
    // give an end of 2.0.
    double containerDuration = -1;
    double lastEnd = -1;
    double pts = 0;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        // ffprobe reports absent values as empty or N/A; these are skipped, leaving the field's
        // default.
        const bool number = !value.empty() && value != "N/A";
        if (key == "nb_read_frames" && number)
            probe.frames = std::stoi(value);
        else if (key == "width" && number)
            probe.width = std::stoi(value);
        else if (key == "height" && number)
            probe.height = std::stoi(value);
        else if (key == "codec_name")
            probe.codec = value;
        else if (key == "duration" && number)
            containerDuration = std::stod(value);
        else if (key == "pts_time" && number)
            pts = std::stod(value);
        else if (key == "duration_time" && number)
            lastEnd = std::max(lastEnd, pts + std::stod(value));
    }
    // The container's own duration wins; the furthest packet end is used only when the container
    // gives none.
    probe.runningTime = containerDuration >= 0 ? containerDuration : lastEnd;
    return probe;
}

std::vector<std::uint8_t> DecodeRgbaWithFFmpeg(const std::string& file, const std::string& decoder)
{
    const CommandResult decoded = RunCommand("ffmpeg -nostdin -hide_banner -loglevel error " +
                                             (decoder.empty() ? std::string() : "-c:v " + decoder + " ") + "-i " +
                                             ShellQuoted(file) + " -fps_mode passthrough -f rawvideo -pix_fmt rgba -");
    // A failed decode returns an empty vector and discards any partial output.
    if (decoded.exitCode != 0)
        return {};
    return std::vector<std::uint8_t>(decoded.out.begin(), decoded.out.end());
}

} // namespace testsupport
