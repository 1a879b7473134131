// The checkpoint reader past its checksum: the input is the fields part, wrapped in
// the magic, the format, the length and the right checksum, so that the field reader
// and the range checks see every input. A checkpoint taken must encode again and
// continue as a simulation for a few passes without a memory error or undefined
// behaviour (a crafted state may make a run long, so only a few).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "run/checkpoint.h"
#include "run/output_sample.h"
#include "run/settings_reader.h"
#include "run/simulation.h"

using namespace orbivex;

namespace {

template <class T>
void put(std::string& out, T v)
{
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string wrap(std::string_view fields)
{
    std::string out = "ORBVXCKP";
    put(out, std::uint32_t{3});
    put(out, static_cast<std::uint64_t>(fields.size()));
    out += fields;
    put(out, fnv1a(out));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes = wrap(std::string_view(reinterpret_cast<const char*>(data), size));
    Checkpoint c;
    try {
        c = decode_checkpoint(bytes);
    } catch (const CheckpointError&) {
        return 0;
    }
    // What was taken is written again and taken again.
    const std::string encoded = encode_checkpoint(c);
    if (encode_checkpoint(decode_checkpoint(encoded)) != encoded) std::abort();

    try {
        Simulation sim(c.simulation);
        // At most three passes to the output point, then three more.
        TripleState& st = sim.state();
        st.since_output = std::max(st.since_output, sim.settings().Ist - 3);
        sim.advance_to_output_point();
        for (int k = 0; k < 3; ++k) sim.pass();
        OutputSample out;
        sim.sample(out);
        (void)sim.energy_error();
    } catch (const SettingsError&) {
    }
    return 0;
}
