// Commands whose work lands with their own files; until then they do nothing.
#include "ui/GifMainForm.h"

namespace ui {

// Undo
void TfrmGifMain::UndoChange() {}
void TfrmGifMain::RedoChange() {}
void TfrmGifMain::UpdateUndoCommands() {}

// Timing

void TfrmGifMain::ChangeSpeed() {}
void TfrmGifMain::SetFrameRate() {}
void TfrmGifMain::ReverseFrames() {}
void TfrmGifMain::YoyoFrames() {}
void TfrmGifMain::UpdateTimingCommands() {}

// Thumbnails

void TfrmGifMain::SetThumbnailSize(int) {}

} // namespace ui
