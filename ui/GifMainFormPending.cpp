// Commands whose work lands with their own files; until then they do nothing.
#include "ui/GifMainForm.h"

namespace ui {


// Zoom

void TfrmGifMain::SetPreviewZoom(int) {}

// View states

void TfrmGifMain::UpdateViewCommands() {}

} // namespace ui
