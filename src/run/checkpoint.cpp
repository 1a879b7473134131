#include "run/checkpoint.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "integrator/forces.h"
#include "run/settings_reader.h"
#include "run/simulation.h"

namespace orbivex {

namespace {

constexpr char kMagic[8] = {'O', 'R', 'B', 'V', 'X', 'C', 'K', 'P'};
// 3: named, typed fields. 4: the integrated state and the run's tally only; the set-up
// constants are set up again from the settings (format 3 is still read: its set-up
// fields are the same bits and are passed over).
constexpr std::uint32_t kFormat = 4;
constexpr std::uint32_t kFormatWithSetUp = 3;
constexpr char kProgram[] = "orbivex " ORBIVEX_VERSION;

template <class T>
void put(std::string& out, const T& v)
{
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

[[noreturn]] void bad_field(const std::string& name, const std::string& why)
{
    throw CheckpointError("checkpoint field '" + name + "' " + why);
}

// The fields of the state a run goes on from, by name: doubles (with their counts) and
// whole numbers: the integrated state, E0 and the run's tally.
template <class State, class Doubles, class Ints>
void state_fields(State& st, Doubles doubles, Ints ints)
{
    doubles("state.E0", &st.E0, 1);
    doubles("state.pos", st.pos, 6);
    doubles("state.vel", st.vel, 6);
    doubles("state.time", &st.time, 1);
    doubles("state.t_years", &st.t_years, 1);
    ints("state.stop_requested", st.stop_requested);
    ints("state.progress", st.progress);
    ints("state.since_output", st.since_output);
    doubles("state.e_in_max", &st.e_in_max, 1);
    doubles("state.e_in_min", &st.e_in_min, 1);
    doubles("state.e_out_max", &st.e_out_max, 1);
    doubles("state.e_out_min", &st.e_out_min, 1);
}

// The set-up constants format 3 held, with their counts: read over, not used.
constexpr struct {
    const char* name;
    std::size_t count;
} kFormat3SetUp[] = {
    {"state.m1m2", 1},    {"state.m12m3", 1},   {"state.mu_in", 1},  {"state.mu_out", 1},
    {"state.k13", 1},     {"state.k23", 1},     {"state.f13", 1},    {"state.f23", 1},
    {"state.a1", 1},      {"state.a2", 1},      {"state.clight", 1}, {"state.m", 3},
    {"state.M12", 1},     {"state.M123", 1},    {"state.pos0", 6},   {"state.vel0", 6},
    {"state.pos_out", 6}, {"state.vel_out", 6}, {"state.h", 1},      {"state.period_ref", 1},
    {"state.normal", 3},  {"state.deg", 1},     {"state.L0", 3},     {"state.kms_per_unit", 1},
};

}  // namespace

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h)
{
    for (const unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

namespace {
// The state the force parts add to the triple's (forces.h), checkpointed while the
// part is active, so that checkpoints of runs without it keep their fields.
struct PartField {
    const char* name;
    std::size_t count;
    bool (*active)(const TripleState&);
    double* (*values)(TripleState&);
};
bool tides_on(const TripleState& st)
{
    return st.tides.active != 0;
}
bool relativity_on(const TripleState& st)
{
    return relativity_active(st);
}
const PartField kPartFields[] = {
    {"state.W_rr", 1, relativity_on, [](TripleState& st) { return &st.W_rr; }},
    {"state.spin", 6, tides_on, [](TripleState& st) { return st.spin; }},
    {"state.tide_offset", 1, tides_on, [](TripleState& st) { return &st.tide_offset; }},
};
}  // namespace

void write_fields(const SimulationSnapshot& s, FieldWriter& w)
{
    // The settings in the schema's text form, read back by its reader.
    // Tides and spins (and warn_error) are said only when set, so that other runs'
    // checkpoints keep their fields.
    for (const SettingField* f : settings_schema())
        if (!said_only_when_changed(*f) || setting_text(s.settings, *f) != f->default_text)
            w.text(std::string("settings.") + f->name, setting_text(s.settings, *f));
    w.f64("settings.clight", s.settings.clight);
    w.i64("settings.stamp", s.settings.stamp);
    state_fields(
        s.state, [&](const char* name, const double* v, std::size_t n) { w.f64(name, v, n); },
        [&](const char* name, std::int32_t v) { w.i32(name, v); });
    w.i64("state.clock_start", s.state.clock_start);
    for (const PartField& f : kPartFields)
        if (f.active(s.state)) w.f64(f.name, f.values(const_cast<TripleState&>(s.state)), f.count);
    w.u64("simulation.cfun_count", s.cfun_count);
    w.f64("simulation.last_eta", s.last_eta);
    w.u32("simulation.passes", s.passes);
    const PericentreExtremes& x = s.pericentres.extremes;
    w.f64("pericentres.last_r2", s.pericentres.last_r2);
    w.flag("pericentres.falling", s.pericentres.falling);
    w.u64("pericentres.passages", x.passages);
    const double e_in_max[2] = {x.e_in_max, x.t_e_in_max_years};
    const double r_in_min[2] = {x.r_in_min, x.t_r_in_min_years};
    const double i_mut_range[2] = {x.i_mut_min, x.i_mut_max};
    w.f64("pericentres.e_in_max", e_in_max, 2);
    w.f64("pericentres.r_in_min", r_in_min, 2);
    w.f64("pericentres.i_mut_range", i_mut_range, 2);
    StepperMemory memory;
    memory.predictor = s.predictor;
    memory.splitting = s.splitting;
    make_stepper(s.settings.method)->write_fields(memory, w);
}

void read_fields(FieldReader& r, SimulationSnapshot& s, std::uint32_t format)
{
    RunSettings& rs = s.settings;
    for (const SettingField* f : settings_schema()) {
        const std::string name = std::string("settings.") + f->name;
        // Settings that may be unset came later, and the tide settings are written only
        // when not at their defaults: a checkpoint without one has it unset or at its default.
        if ((range_unset_allowed(f->range) || said_only_when_changed(*f)) && !r.has(name)) continue;
        try {
            read_setting(rs, *f, r.text(name));
        } catch (const SettingsError& e) {
            bad_field(name, std::string("is refused: ") + e.what());
        }
    }
    rs.clight = r.f64("settings.clight");
    rs.stamp = r.i64_in("settings.stamp", 0, std::numeric_limits<std::int64_t>::max() / 2);
    try {
        check_settings(rs);
    } catch (const SettingsError& e) {
        throw CheckpointError(std::string("the checkpoint's settings are refused: ") + e.what());
    }

    // The set-up constants as the run set them up: the same settings give the same bits.
    TripleState& st = s.state;
    st = TripleState{};
    {
        IntegratorContext scratch;
        set_up_integration(rs, st, scratch);
    }
    if (format == kFormatWithSetUp) {
        double over[6];
        for (const auto& f : kFormat3SetUp) r.f64(f.name, over, f.count);
    }
    state_fields(
        st, [&](const char* name, double* v, std::size_t n) { r.f64(name, v, n); },
        [&](const char* name, std::int32_t& v) { v = r.i32(name); });
    st.clock_start = r.i64("state.clock_start");
    // The parts' state (the bodies' structure follows from the settings).
    for (const PartField& f : kPartFields) {
        if (!f.active(st)) continue;
        double* v = f.values(st);
        r.f64(f.name, v, f.count);
        for (std::size_t k = 0; k < f.count; ++k)
            if (!std::isfinite(v[k]))
                bad_field(f.name, f.count > 1 ? "must be finite numbers" : "must be a finite number");
    }
    // What the loop divides by or steps with must be a usable number (the step and the
    // period come from the checked settings, as in a new run).
    if (!std::isfinite(st.E0) || st.E0 == 0.0) bad_field("state.E0", "must be a finite number other than 0");
    if (!std::isfinite(st.time) || st.time < 0.0) bad_field("state.time", "must be a finite number >= 0");
    if (st.stop_requested != 0 && st.stop_requested != 1) bad_field("state.stop_requested", "must be 0 or 1");
    // Counted up at each hundredth of a run, so some hundreds at most; a count near the
    // top of its type would overflow on the way.
    if (st.progress < 0 || st.progress > 1000000) bad_field("state.progress", "must be from 0 to 1000000");
    if (st.since_output < 0) bad_field("state.since_output", "must be >= 0");

    s.cfun_count = r.u64("simulation.cfun_count");
    s.last_eta = r.f64("simulation.last_eta");
    s.passes = r.u32("simulation.passes");
    // The pericentre watch came later: a checkpoint without it watches from the resume on.
    PericentreWatch& watch = s.pericentres;
    if (r.has("pericentres.passages")) {
        PericentreExtremes& x = watch.extremes;
        watch.last_r2 = r.f64("pericentres.last_r2");
        watch.falling = r.flag("pericentres.falling");
        x.passages = r.u64("pericentres.passages");
        double e_in_max[2], r_in_min[2], i_mut_range[2];
        r.f64("pericentres.e_in_max", e_in_max, 2);
        r.f64("pericentres.r_in_min", r_in_min, 2);
        r.f64("pericentres.i_mut_range", i_mut_range, 2);
        x.e_in_max = e_in_max[0], x.t_e_in_max_years = e_in_max[1];
        x.r_in_min = r_in_min[0], x.t_r_in_min_years = r_in_min[1];
        x.i_mut_min = i_mut_range[0], x.i_mut_max = i_mut_range[1];
    } else {
        watch.last_r2 = st.pos[0] * st.pos[0] + st.pos[1] * st.pos[1] + st.pos[2] * st.pos[2];
    }
    // The memory of the method the settings name: a checkpoint of another method, or
    // of this one when it remembered other things, lacks its fields or has others.
    StepperMemory memory;
    make_stepper(rs.method)->read_fields(r, memory);
    s.predictor = memory.predictor;
    s.splitting = memory.splitting;
}

void write_fields(const RunProgress& p, bool relativistic, FieldWriter& w)
{
    w.i64("run.output_points", p.output_points);
    w.f64("run.energy_error_max", p.energy_error_max);
    w.f64("run.angmom_error_max", p.angmom_error_max);
    w.f64("run.seconds", p.seconds);
    if (relativistic) w.f64("run.pn_energy_error_max", p.pn_energy_error_max);
}

void read_fields(FieldReader& r, bool relativistic, RunProgress& p)
{
    p.output_points = r.i64_in("run.output_points", 0, std::numeric_limits<std::int64_t>::max() / 2);
    p.energy_error_max = r.f64("run.energy_error_max");
    p.angmom_error_max = r.f64("run.angmom_error_max");
    p.seconds = r.f64("run.seconds");
    if (relativistic) p.pn_energy_error_max = r.f64("run.pn_energy_error_max");
    // The run goes on counting from it in whole milliseconds (64 bits).
    if (!(p.seconds >= 0.0 && p.seconds <= 1e12)) bad_field("run.seconds", "must be from 0 to 1e12");
}

void write_fields(const RowFileLengths& l, FieldWriter& w)
{
    w.i64("files.coor_bytes", l.coor);
    w.i64("files.taei_bytes", l.taei);
    w.i64("files.errorout_bytes", l.errorout);
    w.i64("files.table_bytes", l.table);
    w.u64("files.head_digest", l.head_digest);
}

void read_fields(FieldReader& r, RowFileLengths& l)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    l.coor = r.i64_in("files.coor_bytes", 0, kMax);
    l.taei = r.i64_in("files.taei_bytes", 0, kMax);
    l.errorout = r.i64_in("files.errorout_bytes", 0, kMax);
    l.table = r.i64_in("files.table_bytes", -1, kMax);
    l.head_digest = r.u64("files.head_digest");
}

std::string encode_checkpoint(const Checkpoint& c)
{
    FieldWriter w;
    w.text("program", kProgram);
    write_fields(c.simulation, w);
    write_fields(c.progress, c.simulation.state.clight != 0.0, w);
    write_fields(c.files, w);

    std::string out(kMagic, sizeof kMagic);
    put(out, kFormat);
    put(out, static_cast<std::uint64_t>(w.bytes().size()));
    out += w.bytes();
    put(out, fnv1a(out));
    return out;
}

Checkpoint decode_checkpoint(std::string_view bytes)
{
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        throw CheckpointError("not an Orbivex checkpoint");
    constexpr std::size_t kHead = sizeof kMagic + 4 + 8;
    if (bytes.size() < kHead + 8) throw CheckpointError("the checkpoint is cut short");
    std::uint32_t format = 0;
    std::memcpy(&format, bytes.data() + sizeof kMagic, 4);
    // The checksum covers everything before it: a cut or changed byte shows here.
    std::uint64_t sum = 0;
    std::memcpy(&sum, bytes.data() + bytes.size() - sizeof sum, sizeof sum);
    const std::string_view body = bytes.substr(0, bytes.size() - sizeof sum);
    if (fnv1a(body) != sum)
        throw CheckpointError("the checkpoint is corrupt (checksum mismatch) or cut short");
    if (format != kFormat && format != kFormatWithSetUp)
        throw CheckpointError("checkpoint format " + std::to_string(format) + ", this program reads format " +
                              std::to_string(kFormat));
    std::uint64_t length = 0;
    std::memcpy(&length, bytes.data() + sizeof kMagic + 4, 8);
    if (length != body.size() - kHead) throw CheckpointError("the checkpoint is corrupt (wrong length)");

    FieldReader r(body.substr(kHead));
    r.text("program");  // who wrote it: any version that writes the same fields will do
    Checkpoint c;
    read_fields(r, c.simulation, format);
    read_fields(r, c.simulation.state.clight != 0.0, c.progress);
    read_fields(r, c.files);
    r.finish();
    return c;
}

}  // namespace orbivex
