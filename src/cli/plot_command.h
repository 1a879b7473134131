#pragma once

#include <cstdint>
#include <string>

namespace orbivex::cli {

struct PlotOptions {
    std::int64_t stamp = 0;
    std::string folder = ".";
    std::string format = "png";  // png, pdf or svg
    bool quiet = false;
    // Render scripts whose digest is not the one the run record holds.
    bool trust_scripts = false;
};

// `orbivex-cli plot N`: renders the five gnuplot scripts of run N into images beside
// them (N_gnuplotdata_ecce.png, ...), without a display. Only scripts as the run wrote
// them are rendered (their digests are in the run record): a script can run commands
// through gnuplot, so someone else's edited one is refused unless trusted. Each is
// handed to gnuplot after a terminal and an output of its own, with every pause left
// out, and gnuplot is given a minute per script. Returns the exit status: 0; 1 when a
// script or an image cannot be read or written, gnuplot is missing or fails; 2 when a
// script is refused.
int plot_run(const PlotOptions& options);

}  // namespace orbivex::cli
