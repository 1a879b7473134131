#include "run/run_state.h"

namespace orbivex {

const std::array<const char*, 20> kDefaultEditTexts = {
    "1000", "1", "3", "1", "15",              // Edit1..Edit5: NS, Ist, Tmax, a1, a2
    "12", "8", "3",                           // Edit6..Edit8: M1, M2, M3
    "13", "0.94", "38",                       // Edit9..Edit11: ax1, ecc1, inc1
    "100", "0.3", "85",                       // Edit12..Edit14: ax2, ecc2, inc2
    "175", "-1", "-30",                       // Edit15..Edit17: Ome1, peri1, anom1
    "0", "0", "0"};                           // Edit18..Edit20: Ome2, peri2, anom2

SettingsInput default_settings_input()
{
    SettingsInput in;
    for (std::size_t k = 0; k < in.edit.size(); ++k) in.edit[k] = kDefaultEditTexts[k];
    return in;
}

}  // namespace orbivex
