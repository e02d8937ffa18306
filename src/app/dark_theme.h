#pragma once

#include <QPalette>

namespace velorina {

// The window's dark colours for every standard dialog, menu and tool tip it opens (message
// boxes, the open and folder dialogs, the print dialog, the context menu), which Qt would
// otherwise draw in the light system colours beside the dark skin.
QPalette DarkPalette();

// Makes the dark palette and one style the application's own, so that every window made
// afterwards, Qt's standard dialogs included, is drawn in them. Needs the application object;
// user-interface thread.
void ApplyDarkTheme();

} // namespace velorina
