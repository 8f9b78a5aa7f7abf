/*
 * Runs the undo history's first-state encoding on one worker thread. Start cancels any earlier job
 * and launches a new one. Cancel raises the shared flag, joins and drops the result. Take joins
 * and hands the result over, so FResult is read only after the thread that wrote it has finished.
 */
#include "app/BackgroundSave.h"

#include "gif/Document.h"
#include "platform/Streams.h"

#include <exception>
#include <memory>

namespace app {

void TBackgroundSave::Start(std::shared_ptr<const std::vector<std::uint8_t>> file)
{
    Cancel();
    if (!file)
        return;
    FThread = std::thread([this, file = std::move(file)] {
        try {
            platform::TSharedBytesStream source(file);
            platform::TCancellableStream reader(source, FCancel);
            gif::TGIFImage document;
            document.LoadFromStream(reader);
            // A cancel that arrives after reading has finished still skips the encoding.
            if (!FCancel)
                FResult = document.SaveInPieces(nullptr);
        } catch (const std::exception&) {
            // Cancelled, or the document cannot be saved: no pieces.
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

} // namespace app
