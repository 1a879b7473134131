#pragma once

#include <QString>

namespace orbivex {

struct StartupWindows;

// Makes the documentation's pictures: the default run, the Kozai example in the
// eccentricity mode and a run in the three-body orbit mode, saving the main window and the chart
// windows as PNG files in the folder. A picture already there is replaced only with
// `overwrite`; no picture is written through a link. Returns the process status.
int make_screenshots(StartupWindows& windows, const QString& folder, bool overwrite);

}  // namespace orbivex
