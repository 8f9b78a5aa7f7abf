// Our decoder and LZW encoder against giflib's, in one run and on the same inputs.
//
//   loopcraft-bench [--corpus DIR] [--scale N] [--cold-heap] [google benchmark flags]
//   loopcraft-bench --write-inputs DIR     long animations for bench/decode-cli.sh
//
// Prints Google Benchmark's table, then the ratios of the medians: how many times giflib's
// time ours is (above 1 is faster), and the encoders' output sizes.
//
// giflib takes its frames from malloc, we take ours from our pixel pool (malloc below 64 KiB).
// By default the heap keeps what is freed, so every pass measures decoding into memory the
// process already has, as in an editor that has opened files before; how much that is depends
// otherwise on what ran before. With --cold-heap glibc's defaults stay, and giflib's large
// frames come fresh from the kernel on most passes; our pool keeps one emptied mapping in any
// case. Whole processes, where all memory is fresh, are timed by decode-cli.sh.
#include "Inputs.h"

#include "gif/Encoders.h"
#include "gif/GIFImage.h"
#include "gif/LZWDecoder.h"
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
// Ratios

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that saved output reads cleanly.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                Median[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration && run.repetitions <= 1)
                Median[name] = run.GetAdjustedRealTime();
        }
    }

    std::map<std::string, double> Median;
};

void PrintRatios(const RatioReporter& reporter)
{
    auto time = [&](const std::string& name) {
        const auto it = reporter.Median.find(name);
        return it == reporter.Median.end() ? 0.0 : it->second;
    };
    std::cout << "\nMedians, as ratios to giflib in this run (above 1: ours is faster); load: the whole\n"
                 "document from memory, frames: the LZW data of every frame of a parsed document\n";
    std::cout << std::left << std::setw(22) << "input" << std::right << std::setw(12) << "Mpixels" << std::setw(14)
              << "giflib MP/s" << std::setw(14) << "load MP/s" << std::setw(9) << "ratio" << std::setw(14)
              << "frames MP/s" << std::setw(9) << "ratio" << "\n";
    for (const auto& input : gInputs) {
        const double g = time("decode/" + input->name + "/giflib");
        const double l = time("decode/" + input->name + "/loopcraft");
        const double f = time("decode/" + input->name + "/loopcraft-frames");
        if (g <= 0 || l <= 0)
            continue;
        const double mp = static_cast<double>(input->pixels) / 1e6;
        // Adjusted real times are in nanoseconds per iteration.
        std::cout << std::left << std::setw(22) << input->name << std::right << std::fixed << std::setprecision(2)
                  << std::setw(12) << mp << std::setw(14) << mp / (g * 1e-9) << std::setw(14) << mp / (l * 1e-9)
                  << std::setw(9) << g / l;
        if (f > 0)
            std::cout << std::setw(14) << mp / (f * 1e-9) << std::setw(9) << g / f;
        std::cout << "\n";
    }
    std::cout << "\nLZW encoding\n"
              << std::left << std::setw(22) << "input" << std::right << std::setw(14) << "giflib MP/s" << std::setw(14)
              << "ours MP/s" << std::setw(9) << "ratio" << std::setw(14) << "giflib bytes" << std::setw(14)
              << "our bytes" << std::setw(9) << "size" << "\n";
    for (const auto& input : gInputs) {
        const double g = time("encode/" + input->name + "/giflib");
        const double l = time("encode/" + input->name + "/loopcraft");
        if (g <= 0 || l <= 0)
            continue;
        const double mp = static_cast<double>(input->pixels) / 1e6;
        const auto gs = gEncodedSize["encode/" + input->name + "/giflib"];
        const auto ls = gEncodedSize["encode/" + input->name + "/loopcraft"];
        std::cout << std::left << std::setw(22) << input->name << std::right << std::fixed << std::setprecision(2)
                  << std::setw(14) << mp / (g * 1e-9) << std::setw(14) << mp / (l * 1e-9) << std::setw(9) << g / l
                  << std::setw(14) << gs << std::setw(14) << ls << std::setw(9) << std::setprecision(4)
                  << static_cast<double>(ls) / static_cast<double>(gs) << "\n";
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

    for (const auto& input : gInputs) {
        const Input* in = input.get();
        benchmark::RegisterBenchmark(("decode/" + in->name + "/giflib").c_str(), DecodeGiflib, in);
        benchmark::RegisterBenchmark(("decode/" + in->name + "/loopcraft").c_str(), DecodeLoopcraft, in);
        benchmark::RegisterBenchmark(("decode/" + in->name + "/loopcraft-frames").c_str(), DecodeLoopcraftFrames, in);
        if (!in->sources.empty()) {
            benchmark::RegisterBenchmark(("encode/" + in->name + "/giflib").c_str(), EncodeGiflib, in);
            benchmark::RegisterBenchmark(("encode/" + in->name + "/loopcraft").c_str(), EncodeLoopcraft, in);
        }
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
    return 0;
}
