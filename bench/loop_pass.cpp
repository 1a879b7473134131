// The main loop of a default run without output points, for counting instructions:
//
//   valgrind --tool=callgrind --collect-atstart=no
//            --toggle-collect='orbivex::advance_step*' loop_pass newton 1000
//   valgrind --tool=callgrind --collect-atstart=no
//            --toggle-collect='orbivex::relativistic_step*' loop_pass gr 1000
//
// and dividing the collected instructions by the passes (Newtonian: both advance_step
// calls of a pass) or by the relativistic_step calls that the program prints.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/settings_reader.h"
#include "run/simulation.h"

int main(int argc, char** argv)
{
    using namespace orbivex;
    const bool relativity = argc > 1 && std::strcmp(argv[1], "gr") == 0;
    SettingsInput in = default_settings_input();
    in.set_flag("gr", relativity);
    if (argc > 2) in.text(*setting_by_name("NS")) = argv[2];
    if (argc > 3) in.text(*setting_by_name("Tmax")) = argv[3];  // inner periods
    RunSettings rs;
    read_settings(in, rs);
    Simulation sim(rs);
    const TripleState& st = sim.state();

    long long passes = 0;
    while (!sim.time_limit_passed()) {
        sim.pass();
        ++passes;
    }
    std::printf(
        "%s run, NS = %d: %lld passes, %lld advance_step calls, %lld relativistic_step calls (+1 at "
        "set-up)\n",
        relativity ? "relativistic" : "Newtonian", rs.NS, passes, 2 * passes, passes);
    std::printf("final state:");
    for (int k = 0; k < 6; ++k) std::printf(" %.17g", st.pos[k]);
    for (int k = 0; k < 6; ++k) std::printf(" %.17g", st.vel[k]);
    std::printf(" %.17g %.17g\n", st.time, st.E0);
    return 0;
}
