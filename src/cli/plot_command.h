#pragma once

#include <cstdint>
#include <string>

namespace orbivex::cli {

// `orbivex-cli plot N`: renders the five gnuplot scripts of run N in `folder` into
// images beside them (N_gnuplotdata_ecce.png, ...), without a display. Each script is
// read as it is (the files stay untouched) and handed to gnuplot after a terminal and
// an output of its own, without its final pause. Returns the exit status: 0, 1 when a
// script or an image cannot be read or written, 3 when gnuplot fails.
int plot_run(std::int64_t stamp, const std::string& folder, const std::string& format, bool quiet);

}  // namespace orbivex::cli
