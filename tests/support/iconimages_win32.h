#pragma once
// The images a window's icon offers the desktop.

#include <vector>

#include "framework/core/platformapi.h"

namespace zemtest {

// The widths of the images the desktop can draw icon at without scaling it: every image of
// the icon resource it was loaded from as a shared icon (the system loads such an icon
// again from its resource at the size it needs), else the one image the handle holds;
// empty for no icon.
std::vector<int> IconImageSizes(HICON icon);

}  // namespace zemtest
