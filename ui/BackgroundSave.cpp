#include "ui/BackgroundSave.h"

#include "gif/Document.h"
#include "platform/Streams.h"

#include <exception>
#include <filesystem>
#include <memory>

namespace ui {

namespace {

// What tells a file that changed from the one the window read, short of reading it.
struct TFileStamp {
    std::uintmax_t Size = 0;
    std::filesystem::file_time_type Written;
    bool operator==(const TFileStamp&) const = default;
};

std::optional<TFileStamp> StampOf(const std::string& file)
{
    std::error_code error;
    TFileStamp stamp;
    stamp.Size = std::filesystem::file_size(file, error);
    if (!error)
        stamp.Written = std::filesystem::last_write_time(file, error);
    return error ? std::nullopt : std::optional<TFileStamp>(stamp);
}

} // namespace

void TBackgroundSave::Start(const std::string& file)
{
    Cancel();
    // Taken now, right after the window's own read: pieces of a file written since would give
    // back another document than the one undo returns to.
    const std::optional<TFileStamp> read = StampOf(file);
    if (!read)
        return;
    FThread = std::thread([this, file, read] {
        try {
            const std::unique_ptr<platform::TStream> source = platform::OpenReadStream(file);
            platform::TCancellableStream reader(*source, FCancel);
            gif::TGIFImage document;
            document.LoadFromStream(reader);
            if (!FCancel && StampOf(file) == read)
                FResult = document.SaveInPieces(nullptr);
        } catch (const std::exception&) {
            // Cancelled, or the file can no longer be read: no pieces.
        }
    });
}

void TBackgroundSave::Cancel()
{
    if (FThread.joinable()) {
        FCancel = true;
        FThread.join();
    }
    FCancel = false;
    FResult.reset();
}

std::optional<gif::TSavedDocument> TBackgroundSave::Take()
{
    if (FThread.joinable())
        FThread.join();
    std::optional<gif::TSavedDocument> result = std::move(FResult);
    FResult.reset();
    return result;
}

} // namespace ui
