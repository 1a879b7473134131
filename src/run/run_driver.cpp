#include "run/run_driver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "run/accuracy.h"
#include "run/c_format.h"
#include "run/settings_reader.h"

namespace orbivex {

// ---- Events -----------------------------------------------------------------------

const char* end_reason_text(EndReason e)
{
    switch (e) {
        case EndReason::None:
            return "running";
        case EndReason::Completed:
            return "completed";
        case EndReason::Stopped:
            return "stopped";
        case EndReason::FileError:
            return "file error";
        case EndReason::NotFinite:
            return "numbers not finite";
        case EndReason::InnerUnbound:
            return "inner orbit unbound";
        case EndReason::OuterUnbound:
            return "outer orbit unbound";
        case EndReason::Collision12:
            return "collision M1-M2";
        case EndReason::Collision13:
            return "collision M1-M3";
        case EndReason::Collision23:
            return "collision M2-M3";
        case EndReason::EccentricityLimit:
            return "inner eccentricity limit";
        case EndReason::SemiMajorAxisLimit:
            return "inner semi-major axis limit";
        case EndReason::TimeLimit:
            return "time limit";
        case EndReason::TidalDisruption1:
            return "tidal disruption M1";
        case EndReason::TidalDisruption2:
            return "tidal disruption M2";
        case EndReason::Circularised:
            return "circularised";
        case EndReason::Merger:
            return "merger";
        case EndReason::Unstable:
            return "dynamically unstable";
        case EndReason::AveragingBreakdown:
            return "double averaging broke down";
    }
    return "file error";
}

const char* end_word(EndReason e)
{
    if (e == EndReason::Completed) return "completed";
    if (e == EndReason::Stopped) return "stopped";
    if (e == EndReason::None) return "running";
    if (is_stop_condition(e)) return "condition";
    return "failed";
}

bool is_breakdown(EndReason e)
{
    return e == EndReason::NotFinite || e == EndReason::InnerUnbound || e == EndReason::OuterUnbound ||
           e == EndReason::Unstable;
}

bool is_stop_condition(EndReason e)
{
    return e == EndReason::Collision12 || e == EndReason::Collision13 || e == EndReason::Collision23 ||
           e == EndReason::EccentricityLimit || e == EndReason::SemiMajorAxisLimit ||
           e == EndReason::TimeLimit || e == EndReason::TidalDisruption1 ||
           e == EndReason::TidalDisruption2 || e == EndReason::Circularised || e == EndReason::Merger ||
           e == EndReason::AveragingBreakdown;
}

void CompositeObserver::run_started(const RunStart& s)
{
    for (auto* o : observers_) o->run_started(s);
}
void CompositeObserver::output_point(const OutputPoint& p)
{
    for (auto* o : observers_) o->output_point(p);
}
void CompositeObserver::warning(const std::string& text)
{
    for (auto* o : observers_) o->warning(text);
}
void CompositeObserver::finish()
{
    std::string first_error;
    for (auto* o : observers_) {
        try {
            o->finish();
        } catch (const OutputError& e) {
            if (first_error.empty()) first_error = e.what();
        }
    }
    if (!first_error.empty()) throw OutputError(first_error);
}
void CompositeObserver::run_ended(const RunResult& r)
{
    for (auto* o : observers_) o->run_ended(r);
}

// ---- The run ----------------------------------------------------------------------

namespace {

std::int64_t clock_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Routes the c-functions' warnings of one run to its observer: the first is shown, the
// rest are counted. Installed in the simulation's sink for the lifetime of the run.
class CfunWarnings {
public:
    CfunWarnings(CfunWarningSink& sink, RunObserver& observer)
        : sink_(sink), saved_(sink), observer_(&observer)
    {
        sink_.handler = &CfunWarnings::handle;
        sink_.context = this;
    }
    ~CfunWarnings()
    {
        sink_.handler = saved_.handler;
        sink_.context = saved_.context;
    }
    CfunWarnings(const CfunWarnings&) = delete;
    CfunWarnings& operator=(const CfunWarnings&) = delete;

    std::uint64_t count() const { return sink_.count - saved_.count; }
    // Front ends that step a run in parts may hand each part its own observer.
    void route_to(RunObserver& observer) { observer_ = &observer; }

private:
    static void handle(double z, void* context)
    {
        auto* self = static_cast<CfunWarnings*>(context);
        if (self->count() == 1) self->observer_->warning("TOO LARGE Z IN CFUN! Z = " + format_e(z, 14, 5));
    }

    CfunWarningSink& sink_;
    const CfunWarningSink saved_;
    RunObserver* observer_;
};

namespace {

void finish_quietly(RunObserver& obs)
{
    try {
        obs.finish();
    } catch (const OutputError&) {
    }
}

// A run whose largest error passed warn_error says so once, at its end, with what
// would reduce it. (A run for an accuracy is held to that instead.)
void warn_if_error_large(const RunSettings& rs, RunResult& r, RunObserver& obs)
{
    const double limit = rs.warn_error;
    if (!(limit > 0.0) || r.output_points == 0 || !std::isnan(rs.chosen_for_accuracy)) return;
    const bool energy = r.energy_error_max > limit, angmom = r.angmom_error_max > limit;
    if (!energy && !angmom) return;
    char what[160];
    if (energy && angmom)
        std::snprintf(what, sizeof what, "energy error reached %.3g and its angular-momentum error %.3g",
                      r.energy_error_max, r.angmom_error_max);
    else
        std::snprintf(what, sizeof what, "%s error reached %.3g", energy ? "energy" : "angular-momentum",
                      energy ? r.energy_error_max : r.angmom_error_max);
    char text[400];
    std::snprintf(text, sizeof text,
                  "large error: the run's largest relative %s, above warn_error %.3g; more steps per inner "
                  "period (--NS), a higher-order --method or --accuracy E reduce it",
                  what, limit);
    r.warnings.emplace_back(text);
    obs.warning(text);
}

}  // namespace

Checkpoint make_checkpoint(const Simulation& sim, const RunResult& so_far, const RowFileLengths& files)
{
    Checkpoint c;
    c.simulation = sim.snapshot();
    c.progress.output_points = so_far.output_points;
    c.progress.energy_error_max = so_far.energy_error_max;
    c.progress.angmom_error_max = so_far.angmom_error_max;
    c.progress.pn_energy_error_max = so_far.pn_energy_error_max;
    c.progress.seconds = so_far.seconds;
    c.files = files;
    return c;
}

RunLoop::RunLoop(Simulation& sim, const RunProgress* resumed, const CheckpointPolicy* checkpoints)
    : sim_(sim), checkpoints_(checkpoints), resumed_(resumed != nullptr)
{
    if (resumed != nullptr) progress_ = *resumed;
}

// The run's control, with the accuracy watched whenever the simulation asks it
// between output points.
class RunLoop::AccuracyWatch : public RunControl {
public:
    AccuracyWatch(RunLoop& loop, RunControl& inner) : loop_(loop), inner_(&inner) {}
    void set_inner(RunControl& inner) { inner_ = &inner; }
    bool interrupted() override { return inner_->interrupted() || loop_.watch_between_points(); }
    bool stop_requested() override { return inner_->stop_requested(); }
    bool rows_paused() override { return inner_->rows_paused(); }

private:
    RunLoop& loop_;
    RunControl* inner_;
};

RunLoop::~RunLoop() = default;

bool RunLoop::watch_between_points()
{
    if (!result_.accuracy_met || observer_ == nullptr) return false;
    OutputSample o;
    sim_.sample(o);
    // (The sampled times are set at output points only.)
    const TripleState& st = sim_.state();
    o.t_years = st.time * YEARS_PER_UNIT;
    o.t_periods = o.t_years * PERIOD_FACTOR / st.period_ref;
    check_accuracy(o, *observer_);
    // An attempt that will go again ends here (stopped between output points).
    return !result_.accuracy_met && sim_.settings().stop_at_accuracy_miss;
}

RunResult RunLoop::finished_result(RunObserver& obs)
{
    TripleState& st = sim_.state();
    result_.e_in_max = st.e_in_max, result_.e_in_min = st.e_in_min;
    result_.e_out_max = st.e_out_max, result_.e_out_min = st.e_out_min;
    result_.seconds = static_cast<double>(clock_ms() - st.clock_start) * 0.001;
    result_.pericentres = sim_.pericentres();
    warn_if_error_large(sim_.settings(), result_, obs);
    stage_ = Stage::Ended;
    obs.run_ended(result_);
    return result_;
}

void RunLoop::checkpoint(RunObserver& obs)
{
    try {
        const RowFileLengths files = checkpoints_->store->row_file_lengths();
        checkpoints_->store->store(encode_checkpoint(make_checkpoint(sim_, result_, files)));
    } catch (const OutputError& e) {
        const std::string text = std::string("checkpoint not written: ") + e.what();
        if (result_.warnings.empty() || result_.warnings.back() != text) {
            result_.warnings.push_back(text);
            obs.warning(text);
        }
    }
    last_checkpoint_ms_ = clock_ms();
}

bool RunLoop::start(RunObserver& obs)
{
    const RunSettings& rs = sim_.settings();
    TripleState& st = sim_.state();
    st.stop_requested = 0;
    if (!resumed_) {
        st.progress = 0;
        st.clock_start = clock_ms();
        st.e_in_max = st.e_out_max = 0.0;
        st.e_in_min = st.e_out_min = 1.0;
    } else {
        // A continued run: its counts, extremes and progress go on from the checkpoint.
        st.clock_start = clock_ms() - static_cast<std::int64_t>(progress_.seconds * 1000.0);
        result_.output_points = progress_.output_points;
        result_.energy_error_max = progress_.energy_error_max;
        result_.angmom_error_max = progress_.angmom_error_max;
        result_.pn_energy_error_max = progress_.pn_energy_error_max;
    }
    stage_ = Stage::Running;
    try {
        obs.run_started(RunStart{rs, st, resumed_});
    } catch (const OutputError& e) {
        // A file that cannot be made stops the run before it starts; another observer
        // may already hold its files open, so all finish.
        finish_quietly(obs);
        result_.end = EndReason::FileError;
        result_.error = e.what();
        stage_ = Stage::Failed;
        return false;
    }
    warnings_ = std::make_unique<CfunWarnings>(sim_.context().cfun_warnings, obs);
    last_checkpoint_ms_ = clock_ms();
    if (!sim_.state_finite()) not_finite(0.0);
    return !over_;
}

void RunLoop::not_finite(double time)
{
    // A state that is no longer finite ends the run where it was found; the files keep
    // the rows of the finite output points before it.
    const TripleState& st = sim_.state();
    result_.end = EndReason::NotFinite;
    result_.t_years = time * YEARS_PER_UNIT;
    result_.t_periods = std::isfinite(st.period_ref) ? result_.t_years * PERIOD_FACTOR / st.period_ref : 0.0;
    over_ = true;
}

RunLoop::Point RunLoop::next_point(RunObserver& obs, RunControl& control)
{
    if (over_ || stage_ != Stage::Running) return Point::Over;
    const RunSettings& rs = sim_.settings();
    TripleState& st = sim_.state();
    warnings_->route_to(obs);
    // The control is asked between output points too while this pass lasts.
    struct Interrupt {
        Simulation& sim;
        RunControl* saved;
        ~Interrupt() { sim.set_interrupt(saved); }
    } interrupt{sim_, sim_.interrupt()};
    // With an accuracy the run is watched about every inner period between output
    // points too (the interrupt is asked every power of two of passes up to NS).
    RunControl* asked = &control;
    if (!std::isnan(rs.chosen_for_accuracy)) {
        if (!watch_) {
            watch_ = std::make_unique<AccuracyWatch>(*this, control);
            std::uint32_t every = 1;
            while (every * 2u <= static_cast<std::uint32_t>(std::max(rs.NS, 1)) && every < 1024u) every *= 2u;
            sim_.set_interrupt_every(every);
        }
        watch_->set_inner(control);
        observer_ = &obs;
        asked = watch_.get();
    }
    sim_.set_interrupt(asked);

    const EndReason pass_end = sim_.advance_to_output_point();
    if (pass_end == EndReason::NotFinite) {
        not_finite(sim_.last_finite_time());
        return Point::Over;
    }
    // Interrupted between output points: the caller ends the run at its last output
    // point (stop_between_points) or goes on from here later.
    if (pass_end == EndReason::Stopped) return Point::Interrupted;
    if (!sim_.state_finite()) {
        not_finite(st.time);
        return Point::Over;
    }
    sim_.sample(sample_);
    ++result_.output_points;

    ProgressReport pr;
    // (A count at the top of its range, possible only from a crafted checkpoint, stays
    // there.)
    const bool progress_due =
        st.progress < INT32_MAX &&
        !(std::isnan(rs.Tmax_years) ? st.progress * st.period_ref * rs.Tmax_scaled() * 0.01 >= st.t_years
                                    : st.progress * rs.Tmax_years * 0.01 >= st.t_years);
    if (progress_due) {
        st.progress = st.progress + 1;
        pr.progress = st.progress;
        pr.seconds = static_cast<double>(clock_ms()) * 0.001 - static_cast<double>(st.clock_start) * 0.001;
        pr.e_in_max = st.e_in_max, pr.e_in_min = st.e_in_min;
        pr.e_out_max = st.e_out_max, pr.e_out_min = st.e_out_min;
        pr.energy_error = sample_.energy_error;
        pr.angmom_error = sample_.angmom_error;
    }
    // The result so far includes this point, so that an observer (a checkpoint) can
    // take the run as it stands.
    result_.t_periods = sample_.t_periods;
    result_.t_years = sample_.t_years;
    result_.energy_error = sample_.energy_error;
    result_.energy_error_max = std::fmax(result_.energy_error_max, std::fabs(sample_.energy_error));
    result_.angmom_error = sample_.angmom_error;
    result_.angmom_error_max = std::fmax(result_.angmom_error_max, sample_.angmom_error);
    // (Not with tides: their energy is not in the post-Newtonian balance.)
    if (st.clight != 0.0 && !st.tides.active)
        result_.pn_energy_error_max =
            std::fmax(result_.pn_energy_error_max, std::fabs(sample_.pn_energy_error));
    for (int j = 0; j < 2; ++j) {
        result_.p_spin[j] = sample_.p_spin[j];
        result_.obliq[j] = sample_.obliq[j];
    }
    // An accuracy asked for is a promise: every output point is held to it.
    if (!std::isnan(rs.chosen_for_accuracy)) check_accuracy(sample_, obs);
    update_eccentricity_extremes(st, sample_);
    result_.e_in_max = st.e_in_max, result_.e_in_min = st.e_in_min;
    result_.e_out_max = st.e_out_max, result_.e_out_min = st.e_out_min;
    result_.seconds = static_cast<double>(clock_ms() - st.clock_start) * 0.001;
    const bool rows = rs.write_output && !control.rows_paused();

    try {
        obs.output_point(
            OutputPoint{sample_, result_.output_points, rows, progress_due ? &pr : nullptr, &result_});
    } catch (const OutputError& e) {
        result_.end = EndReason::FileError;
        result_.error = e.what();
        over_ = true;
        return Point::Over;
    }
    if (checkpoints_ != nullptr && checkpoints_->store != nullptr && checkpoints_->every_seconds > 0.0 &&
        static_cast<double>(clock_ms() - last_checkpoint_ms_) >= 1000.0 * checkpoints_->every_seconds)
        checkpoint(obs);
    if (over_) return Point::Last;  // an attempt that missed its accuracy
    // A pass that ended the run: this output point shows its state.
    if (pass_end != EndReason::None) {
        result_.end = pass_end;
        over_ = true;
        return Point::Last;
    }
    if (control.stop_requested()) st.stop_requested = 1;
    if (st.stop_requested == 1) {
        result_.end = EndReason::Stopped;
        over_ = true;
        return Point::Last;
    }
    if (sim_.time_limit_passed()) {
        over_ = true;
        return Point::Last;
    }
    return Point::More;
}

void RunLoop::check_accuracy(const OutputSample& sample, RunObserver& obs)
{
    const TripleState& st = sim_.state();
    const double accuracy = sim_.settings().chosen_for_accuracy;
    result_.accuracy_checked = true;
    const char* what = "energy";
    double worst = std::fabs(sample.energy_error);
    // The Newtonian angular momentum of a relativistic orbit is not conserved (it
    // differs from the conserved one at first order in v^2/c^2).
    if (st.clight == 0.0 && sample.angmom_error > worst)
        worst = sample.angmom_error, what = "angular momentum";
    // With relativity the energy against E0 takes up the relativistic kicks' work: the
    // conserved post-Newtonian energy is what shows them integrated wrongly, above its
    // own floor on a triple (the calibration's, however fine the steps).
    const double pn = std::fabs(sample.pn_energy_error) - sim_.settings().pn_floor;
    if (st.clight != 0.0 && !st.tides.active && pn > worst)
        worst = pn, what = "post-Newtonian energy (above its floor)";
    if (!(worst > accuracy) || !result_.accuracy_met) return;
    result_.accuracy_met = false;
    result_.accuracy_missed_periods = sample.t_periods;
    result_.accuracy_missed_error = worst;
    // An attempt that will go again with more steps ends here; its front end tells.
    if (sim_.settings().stop_at_accuracy_miss) {
        result_.end = EndReason::Stopped;
        over_ = true;
        return;
    }
    char text[320];
    std::snprintf(
        text, sizeof text,
        "accuracy %.3g not met: the relative %s error reached %.3g at %.6g inner periods; more "
        "steps (--NS) or another --method may reach it (not below the energy's rounding, about 1e-15)",
        accuracy, what, worst, sample.t_periods);
    result_.warnings.emplace_back(text);
    obs.warning(text);
}

void RunLoop::stop_between_points()
{
    result_.end = EndReason::Stopped;
    between_points_ = true;
    over_ = true;
}

RunResult RunLoop::end(RunObserver& obs)
{
    if (stage_ == Stage::Ended) return result_;
    if (stage_ == Stage::Failed || stage_ == Stage::NotStarted) return finished_result(obs);
    warnings_->route_to(obs);
    try {
        obs.finish();
    } catch (const OutputError& e) {
        if (result_.end != EndReason::FileError) {
            result_.end = EndReason::FileError;
            result_.error = e.what();
        }
    }
    result_.cfun_warnings = warnings_->count();
    warnings_.reset();
    // A run that can go on (completed, stopped, or ended by a condition) leaves a
    // checkpoint of its last output point, its files closed.
    // (Not one stopped between output points: a checkpoint holds a state at one.)
    const bool can_go_on = (result_.end == EndReason::Completed || result_.end == EndReason::Stopped ||
                            is_stop_condition(result_.end)) &&
                           !between_points_;
    const bool checkpointing = checkpoints_ != nullptr && checkpoints_->store != nullptr;
    if (checkpointing && can_go_on && result_.output_points > 0) {
        result_.seconds = static_cast<double>(clock_ms() - sim_.state().clock_start) * 0.001;
        const std::size_t warned = result_.warnings.size();
        checkpoint(obs);
        // Without its final checkpoint, an earlier one would continue from before this
        // end and cut the rows written since: it goes.
        if (result_.warnings.size() != warned) checkpoints_->store->drop_checkpoint();
    }
    return finished_result(obs);
}

void RunLoop::abandon(RunObserver& obs)
{
    warnings_.reset();
    if (stage_ == Stage::Running) finish_quietly(obs);
    stage_ = Stage::Ended;
}

void RunLoop::run_to_end(RunObserver& obs, RunControl& control)
{
    try {
        Point p;
        while ((p = next_point(obs, control)) == Point::More) {
        }
        if (p == Point::Interrupted) stop_between_points();
    } catch (...) {
        // Whatever ends the run, its files are flushed and closed.
        abandon(obs);
        throw;
    }
}

RunResult run_simulation(Simulation& sim, RunObserver& obs, RunControl& control, const RunProgress* resumed,
                         const CheckpointPolicy* checkpoints)
{
    RunLoop loop(sim, resumed, checkpoints);
    if (loop.start(obs)) loop.run_to_end(obs, control);
    return loop.end(obs);
}

// ---- RunDriver ----------------------------------------------------------------------

namespace {

// The driver's STOP request combined with the front end's own control.
class DriverControl : public RunControl {
public:
    DriverControl(std::atomic<bool>& stop, RunControl& inner) : stop_(stop), inner_(inner) {}
    bool stop_requested() override
    {
        const bool asked = inner_.stop_requested();
        return stop_.load(std::memory_order_relaxed) || asked;
    }
    bool rows_paused() override { return inner_.rows_paused(); }
    bool interrupted() override { return inner_.interrupted(); }

private:
    std::atomic<bool>& stop_;
    RunControl& inner_;
};

}  // namespace

RunResult RunDriver::run(const RunSettings& settings, RunObserver& observer, RunControl& control)
{
    // Two runs must never work on the one state.
    if (sim_ != nullptr) throw SettingsError("A run is already in progress");

    // Settings are checked before anything else happens, so a refused setting leaves
    // no window and no file behind.
    check_settings(settings);
    Simulation sim(resolve_accuracy(settings), ctx_);
    return drive(sim, observer, control, nullptr);
}

RunResult RunDriver::resume(const SimulationSnapshot& snapshot, const RunProgress& progress,
                            RunObserver& observer, RunControl& control)
{
    if (sim_ != nullptr) throw SettingsError("A run is already in progress");
    Simulation sim(snapshot);
    return drive(sim, observer, control, &progress);
}

RunResult RunDriver::drive(Simulation& sim, RunObserver& observer, RunControl& control,
                           const RunProgress* resumed)
{
    stop_.store(false, std::memory_order_relaxed);
    sim_ = &sim;
    struct Release {
        RunDriver& d;
        Simulation& s;
        ~Release()
        {
            d.ctx_ = s.context();
            d.sim_ = nullptr;
        }
    } release{*this, sim};
    DriverControl both(stop_, control);
    return run_simulation(sim, observer, both, resumed, &checkpoints_);
}

}  // namespace orbivex
