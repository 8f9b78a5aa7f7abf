#pragma once
// The undo history's first state for a document that is its file as read, made on a thread of
// its own: encoding every frame of a long animation would keep the window from showing it.
#include "gif/SavedDocument.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace app {

class TBackgroundSave {
public:
    TBackgroundSave() = default;
    ~TBackgroundSave() { Cancel(); }
    TBackgroundSave(const TBackgroundSave&) = delete;
    TBackgroundSave& operator=(const TBackgroundSave&) = delete;

    // Cancels the job before, then reads the bytes of a file, as the window read them, into a
    // document of the job's own and saves that in pieces. The bytes are the window's own copy:
    // a file changed or removed on disk meanwhile makes no difference.
    void Start(std::shared_ptr<const std::vector<std::uint8_t>> file);
    // Stops the job and waits for its thread; its pieces are dropped.
    void Cancel();
    // Waits for the job; its pieces, or nothing when the file could no longer be read or
    // saved (or no job was started).
    std::optional<gif::TSavedDocument> Take();

private:
    std::thread FThread;
    std::atomic<bool> FCancel{false};
    std::optional<gif::TSavedDocument> FResult; // written by the job, read after the join
};

} // namespace app
