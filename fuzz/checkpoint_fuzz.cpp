// The checkpoint reader past its checksum: the input is the fields part, wrapped in
// the magic, the format, the length and the right checksum, so that the field reader
// and the range checks see every input. A checkpoint taken must encode again to the
// same bytes, and continue as a resumed run does (through the driver, with its counts
// and computing time) without a memory error or undefined behaviour; the checkpoint
// that run leaves must be taken too, while its counts have room to go on. A crafted
// state may make a run long, so the run goes to its next output point in at most
// three passes and stops there, followed by three passes and a sample.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "run/checkpoint.h"
#include "run/output_sample.h"
#include "run/run_driver.h"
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

class StopAtOnce : public RunControl {
public:
    bool stop_requested() override { return true; }
};

class KeepLast : public CheckpointStore {
public:
    RowFileLengths row_file_lengths() override { return {}; }
    void store(const std::string& b) override { bytes = b; }
    std::string bytes;
};

// The counts a run goes on with: a checkpoint whose counts are at the very top of
// their ranges leaves one the reader refuses, which no run lives to see.
bool counts_have_room(const Checkpoint& c)
{
    constexpr std::int64_t top = INT64_MAX / 2 - 1000;
    bool room = c.progress.output_points < top && c.simulation.state.progress < 1000000 - 1000 &&
                c.progress.seconds < 1e12 - 1e6 && c.simulation.predictor.calls < top;
    for (const StepPredictor& p : c.simulation.splitting.predictors) room = room && p.calls < top;
    return room;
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
        TripleState& st = sim.state();
        const std::int32_t ist = sim.settings().Ist;
        st.since_output = std::clamp(st.since_output, std::max(ist - 3, 0), ist);
        RunObserver quiet;
        StopAtOnce stop;
        KeepLast last;
        const CheckpointPolicy policy{&last, 0.0};
        run_simulation(sim, quiet, stop, &c.progress, &policy);
        if (!last.bytes.empty() && counts_have_room(c)) (void)decode_checkpoint(last.bytes);

        st.since_output = 0;  // pass() counts on from here
        for (int k = 0; k < 3; ++k) sim.pass();
        OutputSample out;
        sim.sample(out);
        (void)sim.energy_error();
    } catch (const SettingsError&) {
    }
    return 0;
}
