// Our decoder and LZW encoder against giflib's, in one run and on the same inputs; beside
// them, our dithering engines and the saving and copying of a document of many tiny frames.
//
//   loopcraft-bench [--corpus DIR] [--scale N] [--cold-heap] [--tiny-frames N,N,...]
//                   [google benchmark flags]
//   loopcraft-bench --write-inputs DIR     long animations for bench/decode-cli.sh
//
// Prints Google Benchmark's table, then the ratios of the medians: how many times giflib's
// time ours is (above 1 is faster), and the encoders' output sizes. Every time is wall-clock
// time: a load of 256 KiB or more decodes on two threads, and the CPU time of the calling
// thread alone would make it look up to twice as fast as it is. The calling thread's CPU time
// is printed beside the load times.
//
// giflib takes its frames from malloc, we take ours from our pixel pool (malloc below 64 KiB).
// By default the heap keeps what is freed, so every pass measures decoding into memory the
// process already has, as in an editor that has opened files before; how much that is depends
// otherwise on what ran before. With --cold-heap glibc's defaults stay, and giflib's large
// frames come fresh from the kernel on most passes; our pool keeps one emptied mapping in any
// case. Whole processes, where all memory is fresh, are timed by decode-cli.sh.
#include "Inputs.h"
#include "reduction/Pictures.h"

#include "gif/ColorReduction.h"
#include "gif/Dither.h"
#include "gif/Encoders.h"
#include "gif/Extensions.h"
#include "gif/GIFImage.h"
#include "gif/LZWDecoder.h"
#include "gif/SubImage.h"
#include "platform/Streams.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using bench::Bytes;

namespace {

struct Input {
    std::string name;
    std::vector<bench::Animation> sources;      // empty for files read from disk
    std::vector<Bytes> files;                   // one or more GIF files decoded as a set
    std::vector<std::vector<bench::FrameData>> data;
    std::int64_t pixels = 0;                    // frame pixels decoded per pass over the files
};

std::vector<std::unique_ptr<Input>> gInputs;

// ---------------------------------------------------------------------------------------------
// giflib, from memory

struct MemoryReader {
    const Bytes* bytes;
    std::size_t at;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int count)
{
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), r->bytes->size() - r->at);
    std::memcpy(buffer, r->bytes->data() + r->at, n);
    r->at += n;
    return static_cast<int>(n);
}

// Decodes every frame with DGifSlurp; returns the pixel count, or -1 when giflib fails.
std::int64_t GiflibSlurp(const Bytes& file)
{
    MemoryReader reader{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
    if (gif == nullptr)
        return -1;
    std::int64_t pixels = -1;
    if (DGifSlurp(gif) == GIF_OK) {
        pixels = 0;
        for (int i = 0; i < gif->ImageCount; ++i)
            pixels += static_cast<std::int64_t>(gif->SavedImages[i].ImageDesc.Width) * gif->SavedImages[i].ImageDesc.Height;
        benchmark::DoNotOptimize(gif->SavedImages[gif->ImageCount - 1].RasterBits);
    }
    DGifCloseFile(gif, &error);
    return pixels;
}

int AppendToVector(GifFileType* gif, const GifByteType* bytes, int count)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

// Writes the animation's frames with giflib's encoder into out (cleared first).
void GiflibEncode(const bench::Animation& a, std::vector<Bytes>& lines, Bytes& out)
{
    out.clear();
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendToVector, &error);
    static GifColorType colours[256];
    ColorMapObject* map = GifMakeMapObject(1 << a.bits, colours);
    bool ok = EGifPutScreenDesc(gif, a.width, a.height, a.bits, 0, map) == GIF_OK;
    for (std::size_t i = 0; ok && i < a.frames.size(); ++i) {
        const bench::Frame& f = a.frames[i];
        ok = EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr) == GIF_OK &&
             EGifPutLine(gif, lines[i].data(), f.width * f.height) == GIF_OK;
    }
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok)
        throw std::runtime_error("giflib encode failed");
}

// ---------------------------------------------------------------------------------------------
// Ours

std::int64_t LoopcraftLoad(platform::TMemoryStream& stream)
{
    gif::TGIFImage document;
    stream.SetPosition(0);
    document.LoadFromStream(stream);
    std::int64_t pixels = 0;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i)
        pixels += document.Frame(i)->PixelBytes();
    return pixels;
}

// ---------------------------------------------------------------------------------------------
// Benchmarks

void DecodeLoopcraft(benchmark::State& state, const Input* input)
{
    std::vector<std::unique_ptr<platform::TMemoryStream>> streams;
    for (const Bytes& file : input->files)
        streams.push_back(std::make_unique<platform::TMemoryStream>(file));
    for (auto _ : state)
        for (auto& stream : streams)
            benchmark::DoNotOptimize(LoopcraftLoad(*stream));
    state.SetItemsProcessed(state.iterations() * input->pixels);
}

// The LZW data alone: every frame decoded again from its image data, the file already parsed.
void DecodeLoopcraftFrames(benchmark::State& state, const Input* input)
{
    struct Loaded {
        std::unique_ptr<platform::TMemoryStream> stream;
        std::unique_ptr<gif::TGIFImage> document;
    };
    std::vector<Loaded> loaded;
    for (std::size_t i = 0; i < input->files.size(); ++i) {
        Loaded l{std::make_unique<platform::TMemoryStream>(input->files[i]), std::make_unique<gif::TGIFImage>()};
        l.document->LoadFromStream(*l.stream);
        loaded.push_back(std::move(l));
    }
    for (auto _ : state)
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            const auto& data = input->data[i];
            for (std::size_t f = 0; f < data.size() && f < static_cast<std::size_t>(loaded[i].document->Frames()->ItemCount()); ++f) {
                loaded[i].stream->SetPosition(static_cast<std::int64_t>(data[f].offset));
                gif::DecodeFrame(*loaded[i].stream, *loaded[i].document->Frame(static_cast<int>(f)));
            }
        }
    state.SetItemsProcessed(state.iterations() * input->pixels);
}

void DecodeGiflib(benchmark::State& state, const Input* input)
{
    for (auto _ : state)
        for (const Bytes& file : input->files)
            benchmark::DoNotOptimize(GiflibSlurp(file));
    state.SetItemsProcessed(state.iterations() * input->pixels);
}

std::map<std::string, std::int64_t> gEncodedSize;

void EncodeLoopcraft(benchmark::State& state, const Input* input)
{
    const bench::Animation& a = input->sources.front();
    platform::TMemoryStream out;
    std::int64_t size = 0;
    for (auto _ : state) {
        out.Clear();
        for (const bench::Frame& f : a.frames) {
            gif::TLZWEncoder encoder;
            encoder.EncodeRaster(out, a.bits, 1 << a.bits, f.pixels.data(), false, f.height, f.width);
        }
        size = out.Size();
    }
    gEncodedSize["encode/" + input->name + "/loopcraft"] = size;
    state.SetItemsProcessed(state.iterations() * input->pixels);
    state.counters["out_bytes"] = static_cast<double>(size);
}

void EncodeGiflib(benchmark::State& state, const Input* input)
{
    const bench::Animation& a = input->sources.front();
    std::vector<Bytes> lines;
    for (const bench::Frame& f : a.frames)
        lines.push_back(f.pixels);
    Bytes out;
    for (auto _ : state)
        GiflibEncode(a, lines, out);
    // The image data alone, as our encoder writes it: minimum code size, sub-blocks, terminator.
    std::int64_t size = 0;
    for (const bench::FrameData& d : bench::FindFrameData(out))
        size += static_cast<std::int64_t>(d.length);
    gEncodedSize["encode/" + input->name + "/giflib"] = size;
    state.SetItemsProcessed(state.iterations() * input->pixels);
    state.counters["out_bytes"] = static_cast<double>(size);
}

// ---------------------------------------------------------------------------------------------
// Dithering: a reduction's error diffusion alone, every engine over one picture with an octree
// palette through the cached lookup, as ReduceBitmap drives them. The lookup is filled on the
// first pass and kept, so that the engines' own work is what is timed.

struct DitherInput {
    std::string name;
    std::unique_ptr<platform::TBitmap> picture; // 24-bit
    platform::HPALETTE palette = nullptr;
};

std::vector<std::unique_ptr<DitherInput>> gDitherInputs;
std::vector<std::int64_t> gTinyFrames{5000, 10000, 20000}; // --tiny-frames

const std::pair<gif::TDitherKind, const char*> DitherKinds[] = {
    {gif::ditherNone, "none"},         {gif::ditherFloydSteinberg, "floyd-steinberg"},
    {gif::ditherStucki, "stucki"},     {gif::ditherSierra, "sierra"},
    {gif::ditherJarvisJudiceNinke, "jarvis-judice-ninke"}, {gif::ditherStevensonArce, "stevenson-arce"},
    {gif::ditherBurkes, "burkes"}};

void Dither(benchmark::State& state, const DitherInput* input, gif::TDitherKind kind)
{
    platform::TBitmap& picture = *input->picture;
    gif::TFastColorLookup lookup(input->palette);
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(picture.Width()) * picture.Height());
    for (auto _ : state) {
        const auto engine = gif::CreateDitherEngine(kind, picture.Width(), lookup);
        for (int y = 0; y < picture.Height(); ++y)
            engine->DitherRow(picture.ScanLine(y), indices.data() + static_cast<std::size_t>(y) * picture.Width());
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(indices.size()));
}

// ---------------------------------------------------------------------------------------------
// Many tiny frames: a document of n one-pixel frames, each with a graphic control extension,
// laid out over a square screen. What is timed is proportional to the frame count in a writer
// that does a fixed amount of work per frame; a per-frame cost that grows with the frames
// already written shows as a time that grows faster than the count.

std::unique_ptr<gif::TGIFImage> TinyFramesDocument(int count)
{
    auto document = std::make_unique<gif::TGIFImage>();
    int side = 1;
    while (side * side < count)
        ++side;
    document->ScreenHeader()->ScreenDescriptor().Width = static_cast<std::uint16_t>(side);
    document->ScreenHeader()->ScreenDescriptor().Height = static_cast<std::uint16_t>(side);
    document->GlobalColorMap()->AddColor(platform::RGBColor(0, 0, 0));
    document->GlobalColorMap()->AddColor(platform::RGBColor(255, 255, 255));
    for (int i = 0; i < count; ++i) {
        auto* frame = new gif::TGIFSubImage(document.get());
        document->Frames()->Append(frame);
        frame->SetFrameBounds(i % side, i / side, 1, 1);
        frame->Pixels()[0] = static_cast<std::uint8_t>(i & 1);
        auto* control = new gif::TGIFGraphicControlExtension(frame);
        frame->ExtensionItems()->Append(control);
        control->SetDelayCentis(1);
    }
    return document;
}

void SaveTinyFrames(benchmark::State& state)
{
    const auto document = TinyFramesDocument(static_cast<int>(state.range(0)));
    platform::TMemoryStream out;
    for (auto _ : state) {
        out.Clear();
        document->SaveToStream(out);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["out_bytes"] = static_cast<double>(out.Size());
}

void CopyTinyFrames(benchmark::State& state)
{
    const auto document = TinyFramesDocument(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        gif::TGIFImage copy;
        copy.Assign(document.get());
        benchmark::DoNotOptimize(copy.Frames()->ItemCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---------------------------------------------------------------------------------------------
// Ratios

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that saved output reads cleanly.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Without the suffixes a repetition or the time type would add.
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            if ((run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") ||
                (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
                Median[name] = run.GetAdjustedRealTime();
                MedianCpu[name] = run.GetAdjustedCPUTime();
            }
        }
    }

    // Wall-clock and calling-thread CPU times in nanoseconds per iteration, by benchmark.
    std::map<std::string, double> Median, MedianCpu;
};

void PrintRatios(const RatioReporter& reporter)
{
    const auto find = [](const std::map<std::string, double>& medians, const std::string& name) {
        const auto it = medians.find(name);
        return it == medians.end() ? 0.0 : it->second;
    };
    const auto time = [&](const std::string& name) { return find(reporter.Median, name); };
    const auto cpu = [&](const std::string& name) { return find(reporter.MedianCpu, name); };
    bool header = false;
    for (const auto& input : gInputs) {
        const std::string prefix = "decode/" + input->name;
        const double g = time(prefix + "/giflib");
        const double l = time(prefix + "/loopcraft");
        const double f = time(prefix + "/loopcraft-frames");
        if (g <= 0 || l <= 0)
            continue;
        if (!header) {
            std::cout << "\nMedians of wall-clock time, as ratios to giflib in this run (above 1: ours is faster);\n"
                         "load: the whole document from memory (load cpu ms: the calling thread's CPU time, which\n"
                         "leaves out the second decoding thread), frames: the LZW data of every frame of a parsed\n"
                         "document, on one thread\n";
            std::cout << std::left << std::setw(22) << "input" << std::right << std::setw(9) << "Mpixels" << std::setw(11)
                      << "giflib ms" << std::setw(13) << "giflib MP/s" << std::setw(9) << "load ms" << std::setw(13)
                      << "load cpu ms" << std::setw(11) << "load MP/s" << std::setw(8) << "ratio" << std::setw(11)
                      << "frames ms" << std::setw(13) << "frames MP/s" << std::setw(8) << "ratio" << "\n";
            header = true;
        }
        const double mp = static_cast<double>(input->pixels) / 1e6;
        // Adjusted times are in nanoseconds per iteration.
        std::cout << std::left << std::setw(22) << input->name << std::right << std::fixed << std::setprecision(2)
                  << std::setw(9) << mp << std::setw(11) << g * 1e-6 << std::setw(13) << mp / (g * 1e-9)
                  << std::setw(9) << l * 1e-6 << std::setw(13) << cpu(prefix + "/loopcraft") * 1e-6 << std::setw(11)
                  << mp / (l * 1e-9) << std::setw(8) << g / l;
        if (f > 0)
            std::cout << std::setw(11) << f * 1e-6 << std::setw(13) << mp / (f * 1e-9) << std::setw(8) << g / f;
        std::cout << "\n";
    }
    header = false;
    for (const auto& input : gInputs) {
        const double g = time("encode/" + input->name + "/giflib");
        const double l = time("encode/" + input->name + "/loopcraft");
        if (g <= 0 || l <= 0)
            continue;
        if (!header) {
            std::cout << "\nLZW encoding\n"
                      << std::left << std::setw(22) << "input" << std::right << std::setw(14) << "giflib MP/s"
                      << std::setw(14) << "ours MP/s" << std::setw(9) << "ratio" << std::setw(14) << "giflib bytes"
                      << std::setw(14) << "our bytes" << std::setw(9) << "size" << "\n";
            header = true;
        }
        const double mp = static_cast<double>(input->pixels) / 1e6;
        const auto gs = gEncodedSize["encode/" + input->name + "/giflib"];
        const auto ls = gEncodedSize["encode/" + input->name + "/loopcraft"];
        std::cout << std::left << std::setw(22) << input->name << std::right << std::fixed << std::setprecision(2)
                  << std::setw(14) << mp / (g * 1e-9) << std::setw(14) << mp / (l * 1e-9) << std::setw(9) << g / l
                  << std::setw(14) << gs << std::setw(14) << ls << std::setw(9) << std::setprecision(4)
                  << static_cast<double>(ls) / static_cast<double>(gs) << "\n";
    }
    header = false;
    for (const auto& input : gDitherInputs)
        for (const auto& [kind, kindName] : DitherKinds) {
            const double t = time("dither/" + input->name + "/" + kindName);
            if (t <= 0)
                continue;
            if (!header) {
                std::cout << "\nDithering (median wall-clock ms per picture)\n";
                header = true;
            }
            const double mp = static_cast<double>(input->picture->Width()) * input->picture->Height() / 1e6;
            std::cout << std::left << std::setw(34) << (input->name + "/" + kindName) << std::right << std::fixed
                      << std::setprecision(3) << std::setw(10) << t * 1e-6 << " ms" << std::setprecision(1)
                      << std::setw(10) << mp / (t * 1e-9) << " MP/s\n";
        }
    header = false;
    for (const char* what : {"save", "copy"})
        for (std::int64_t count : gTinyFrames) {
            const std::string name = std::string(what) + "/tiny-frames/" + std::to_string(count);
            const double t = time(name);
            if (t <= 0)
                continue;
            if (!header) {
                std::cout << "\nMany tiny frames (median wall-clock ms per document)\n";
                header = true;
            }
            std::cout << std::left << std::setw(34) << name << std::right << std::fixed << std::setprecision(2)
                      << std::setw(12) << t * 1e-6 << " ms" << std::setprecision(1) << std::setw(12)
                      << static_cast<double>(count) / (t * 1e-6) << " frames/ms\n";
        }
}

// ---------------------------------------------------------------------------------------------
// Inputs

std::vector<bench::Animation> MakeAnimations(int scale, bool longer)
{
    // In-process sizes keep a pass around 10-50 ms; the long files for whole-process runs
    // take giflib about a second each.
    const int n = longer ? 10 : 1;
    return {bench::MakePhotoLike({n * 30 * scale, 480, 360}), bench::MakeCartoonLike({n * 60 * scale, 480, 360}),
            bench::MakeScreenLike({n * 150 * scale, 1024, 768})};
}

std::unique_ptr<Input> InputFromFiles(std::string name, std::vector<Bytes> files)
{
    auto input = std::make_unique<Input>();
    input->name = std::move(name);
    for (Bytes& file : files) {
        const std::int64_t pixels = GiflibSlurp(file);
        input->data.push_back(bench::FindFrameData(file));
        input->pixels += pixels;
        input->files.push_back(std::move(file));
    }
    return input;
}

// Corpus files that are whole animations both decoders read without complaint: the damaged
// samples test robustness, not speed.
std::vector<Bytes> CorpusFiles(const std::string& dir, std::size_t minimumBytes)
{
    std::vector<Bytes> files;
    if (dir.empty() || !fs::is_directory(dir))
        return files;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && entry.file_size() >= minimumBytes)
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        Bytes bytes;
        if (!bench::ReadFile(path.string(), bytes) || bytes.size() < 6 || std::memcmp(bytes.data(), "GIF", 3) != 0)
            continue;
        const std::int64_t giflibPixels = GiflibSlurp(bytes);
        if (giflibPixels <= 0)
            continue;
        gif::TGIFImage document;
        std::size_t warnings = 0;
        document.OnWarning = [&warnings](platform::TObject*, std::uint8_t, const std::string&) { ++warnings; };
        platform::TMemoryStream stream(bytes);
        try {
            document.LoadFromStream(stream);
        } catch (const std::exception&) {
            continue;
        }
        std::int64_t ours = 0;
        for (int i = 0; i < document.Frames()->ItemCount(); ++i)
            ours += document.Frame(i)->PixelBytes();
        if (warnings == 0 && ours == giflibPixels)
            files.push_back(std::move(bytes));
    }
    return files;
}

int WriteInputs(const std::string& dir)
{
    fs::create_directories(dir);
    for (const bench::Animation& a : MakeAnimations(1, true)) {
        const Bytes file = bench::WriteWithGiflib(a);
        const std::string path = (fs::path(dir) / (a.name + "-long.gif")).string();
        if (!bench::WriteFile(path, file)) {
            std::cerr << "cannot write " << path << "\n";
            return 1;
        }
        std::cout << path << ": " << a.frames.size() << " frames, " << a.PixelCount() << " pixels, " << file.size()
                  << " bytes\n";
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string corpus = LOOPCRAFT_BENCH_CORPUS_DIR;
    int scale = 1;
    bool coldHeap = false;
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--write-inputs" && i + 1 < argc)
            return WriteInputs(argv[i + 1]);
        if (arg == "--corpus" && i + 1 < argc)
            corpus = argv[++i];
        else if (arg == "--scale" && i + 1 < argc)
            scale = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--cold-heap")
            coldHeap = true;
        else if (arg == "--tiny-frames" && i + 1 < argc) {
            gTinyFrames.clear();
            std::stringstream list(argv[++i]);
            for (std::string count; std::getline(list, count, ',');)
                if (std::atoll(count.c_str()) > 0)
                    gTinyFrames.push_back(std::atoll(count.c_str()));
        }
        else
            args.push_back(argv[i]);
    }

    if (!coldHeap) {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    for (bench::Animation& a : MakeAnimations(scale, false)) {
        std::vector<Bytes> files{bench::WriteWithGiflib(a)};
        auto input = InputFromFiles(a.name, std::move(files));
        input->sources.push_back(std::move(a));
        gInputs.push_back(std::move(input));
    }
    std::vector<Bytes> corpusFiles = CorpusFiles(corpus, 4096);
    if (!corpusFiles.empty()) {
        const std::size_t count = corpusFiles.size();
        gInputs.push_back(InputFromFiles("corpus(" + std::to_string(count) + " files)", std::move(corpusFiles)));
    }

    for (reduction_bench::Picture& p : reduction_bench::MakePictures(1024, 768)) {
        if (p.name != "landscape" && p.name != "desktop")
            continue;
        auto input = std::make_unique<DitherInput>();
        input->name = p.name;
        input->picture = std::make_unique<platform::TBitmap>(p.width, p.height, platform::TPixelFormat::pf24bit);
        for (int y = 0; y < p.height; ++y)
            std::memcpy(input->picture->ScanLine(y), p.bgr.data() + static_cast<std::size_t>(y) * p.width * 3,
                        static_cast<std::size_t>(p.width) * 3);
        input->palette = gif::OctreePalette(*input->picture, 256, 8, false);
        gDitherInputs.push_back(std::move(input));
    }

    // Wall-clock time throughout (see the top of this file).
    for (const auto& input : gInputs) {
        const Input* in = input.get();
        benchmark::RegisterBenchmark(("decode/" + in->name + "/giflib").c_str(), DecodeGiflib, in)->UseRealTime();
        benchmark::RegisterBenchmark(("decode/" + in->name + "/loopcraft").c_str(), DecodeLoopcraft, in)->UseRealTime();
        benchmark::RegisterBenchmark(("decode/" + in->name + "/loopcraft-frames").c_str(), DecodeLoopcraftFrames, in)
            ->UseRealTime();
        if (!in->sources.empty()) {
            benchmark::RegisterBenchmark(("encode/" + in->name + "/giflib").c_str(), EncodeGiflib, in)->UseRealTime();
            benchmark::RegisterBenchmark(("encode/" + in->name + "/loopcraft").c_str(), EncodeLoopcraft, in)
                ->UseRealTime();
        }
    }
    for (const auto& input : gDitherInputs)
        for (const auto& [kind, kindName] : DitherKinds)
            benchmark::RegisterBenchmark(("dither/" + input->name + "/" + kindName).c_str(), Dither, input.get(), kind)
                ->UseRealTime();
    for (std::int64_t count : gTinyFrames) {
        benchmark::RegisterBenchmark("save/tiny-frames", SaveTinyFrames)->Arg(count)->UseRealTime();
        benchmark::RegisterBenchmark("copy/tiny-frames", CopyTinyFrames)->Arg(count)->UseRealTime();
    }

    // Repetitions interleaved at random, so that a burst of load from elsewhere on the
    // machine lands on both sides of a comparison rather than on one.
    std::vector<std::string> defaults{"--benchmark_repetitions=7", "--benchmark_enable_random_interleaving=true",
                                      "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.2"};
    std::vector<char*> all{args.front()};
    for (std::string& d : defaults)
        all.push_back(d.data());
    all.insert(all.end(), args.begin() + 1, args.end()); // later flags win
    int count = static_cast<int>(all.size());
    benchmark::Initialize(&count, all.data());
    if (benchmark::ReportUnrecognizedArguments(count, all.data()))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    for (const auto& input : gDitherInputs)
        platform::DeletePalette(input->palette);
    return 0;
}
