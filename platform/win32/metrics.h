// Sizes of window parts on the simulated desktop, in pixels, close to classic Windows. The
// caption bar is as high as a menu bar, so a window sized as client + 2 dialog frames + one
// menu height has exactly the client size asked for.
#pragma once

namespace winsim {

constexpr int kBorderWidth = 1;     // SM_CXBORDER, SM_CYBORDER
constexpr int kDialogFrame = 3;     // SM_CXDLGFRAME, SM_CYDLGFRAME
constexpr int kSizingFrame = 4;     // SM_CXFRAME, SM_CYFRAME
constexpr int kCaptionHeight = 20;  // SM_CYCAPTION
constexpr int kMenuHeight = 20;     // SM_CYMENU
constexpr int kCursorSize = 32;     // SM_CXCURSOR, SM_CYCURSOR

// Where windows created at CW_USEDEFAULT go: from this offset into the first monitor,
// each next one this much further right and down, starting over after kCascadeSteps.
constexpr int kCascadeOffset = 26;
constexpr int kCascadeSteps = 8;

}  // namespace winsim
