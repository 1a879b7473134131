// The orbivex Python module: the same core as the programs, numpy arrays out.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/batch_results.h"
#include "output/checkpoint_file.h"
#include "output/run_files.h"
#include "output/run_resume.h"
#include "output/safe_file.h"
#include "output/settings_file.h"
#include "output/table_format.h"
#include "run/accuracy.h"
#include "run/citations.h"
#include "run/methods.h"
#include "run/population_runner.h"
#include "run/run_driver.h"
#include "run/secular_run.h"
#include "run/settings_reader.h"
#include "run/stability.h"

namespace py = pybind11;
using namespace orbivex;

namespace {

// Column names of the results: the table's, without their units (with the spins'
// columns of runs with tides).
std::vector<std::string> column_names(bool tides = false)
{
    std::size_t n = 0;
    const char* const* cols = TableFormat::columns(n);
    std::vector<std::string> names;
    for (std::size_t k = 0; k < n; ++k) {
        std::string c = cols[k];
        names.push_back(c.substr(0, c.find(" [")));
    }
    if (tides) {
        cols = TableFormat::tide_columns(n);
        for (std::size_t k = 0; k < n; ++k) {
            std::string c = cols[k];
            names.push_back(c.substr(0, c.find(" [")));
        }
    }
    return names;
}

// One output point's values into a results array: the table's row.
std::size_t row_width(const TableFormat& f)
{
    return kTableColumns + (f.tides() ? kTideColumns : 0);
}

// The settings a Python Settings holds: every one but how a front end shows a run
// (files are run(write_files=...), and there are no windows).
const SettingField* python_setting(const std::string& name)
{
    const SettingField* f = schema_entry(name);
    return f != nullptr && !f->display ? f : nullptr;
}

// A Python value as the text the schema's reader reads: a number (not a bool) for a
// number, a bool (or 0 or 1) for a flag, a name for a choice; a text is taken as
// typed. Anything else is a ValueError naming the setting.
std::string setting_text_of(const SettingField& f, const py::handle& v)
{
    const std::string name = f.name;
    if (py::isinstance<py::str>(v)) return v.cast<std::string>();
    // None leaves a setting that may be unset (imut, ...) unset.
    if (v.is_none() && range_unset_allowed(f.range)) return "";
    // numpy's bool is a bool too.
    const bool is_bool = py::isinstance<py::bool_>(v) ||
                         (py::hasattr(v, "dtype") && py::str(v.attr("dtype")).cast<std::string>() == "bool");
    switch (f.kind) {
        case SettingKind::Number:
            if (is_bool) throw py::value_error(name + ": a number is needed, not a bool");
            try {
                return shortest_text(py::float_(py::reinterpret_borrow<py::object>(v)).cast<double>());
            } catch (const py::error_already_set&) {
                throw py::value_error(name + ": a number is needed, not " + py::repr(v).cast<std::string>());
            }
        case SettingKind::Flag:
            if (is_bool) return v.cast<bool>() ? "true" : "false";
            if (py::isinstance<py::int_>(v)) return std::to_string(v.cast<long long>());
            throw py::value_error(name + ": True or False is needed, not " + py::repr(v).cast<std::string>());
        case SettingKind::Choice:
            break;
    }
    std::string names;
    for (int k = 0; f.choices[k] != nullptr; ++k) names += std::string(k ? ", " : "") + f.choices[k];
    throw py::value_error(name + ": a name is needed (" + names + "), not " +
                          py::repr(v).cast<std::string>());
}

// Settings as keyword arguments, by the settings' short names (see help(Settings)).
struct Settings {
    SettingsInput input = default_settings_input();
    RunSettings settings;
    // output=False: runs keep no output points, only their summary (not a setting of the
    // files: the command line's "output" is whether files are written).
    bool keep = true;

    explicit Settings(const py::kwargs& kw) : Settings(kw, python_defaults()) {}
    // These settings with some changed (replace).
    Settings(const py::kwargs& kw, const SettingsInput& base, bool keep_points = true)
        : input(base), keep(keep_points)
    {
        for (const auto& [key, value] : kw) {
            const std::string k = key.cast<std::string>();
            if (k == "output") {
                if (!py::isinstance<py::bool_>(value))
                    throw py::value_error("output: True or False is needed, not " +
                                          py::repr(value).cast<std::string>());
                keep = value.cast<bool>();
                continue;
            }
            const SettingField* f = python_setting(k);
            if (f == nullptr)
                throw py::type_error("Settings() got an unexpected keyword argument '" + k + "'");
            const std::string text = setting_text_of(*f, value);
            try {
                set_input_text(input, *f, text);
            } catch (const SettingsError& e) {
                throw py::value_error(k + ": " + e.what());
            }
        }
        read();
    }
    explicit Settings(const SettingsInput& in) : input(in) { read(); }
    explicit Settings(const RunSettings& s) : settings(s) {}

    static SettingsInput python_defaults()
    {
        SettingsInput in = default_settings_input();
        in.write_output = false;
        in.chart_mode = ChartMode::None;
        return in;
    }
    // The settings as the input they would be typed as: every value in its shortest form.
    SettingsInput as_input() const
    {
        SettingsInput in = python_defaults();
        read_settings_text(toml(), "settings", in);
        // What the file holds was not given by the caller: replace() may set a setting
        // that replaces one of them (imut for inc1, ...).
        in.given.assign(in.given.size(), false);
        in.write_output = false;
        in.chart_mode = ChartMode::None;
        return in;
    }

    void read()
    {
        try {
            read_settings(input, settings);
        } catch (const SettingsError& e) {
            const std::string where = e.field() ? std::string(e.field()->name) + ": " : std::string();
            throw py::value_error(where + e.what());
        }
    }
    py::object get(const std::string& name) const
    {
        if (name == "output") return py::bool_(keep);
        const SettingField* f = python_setting(name);
        if (f == nullptr) throw py::attribute_error(name);
        switch (f->kind) {
            case SettingKind::Number:
                if (f->count != nullptr) return py::int_(settings.*f->count);
                if (setting_unset(settings, *f)) return py::none();
                return py::float_(setting_value(settings, *f));
            case SettingKind::Flag:
                return py::bool_(f->get_choice(settings) != 0);
            case SettingKind::Choice:
                break;
        }
        return py::str(setting_text(settings, *f));
    }
    // The settings that differ from the defaults, numbers first, as they would be typed.
    std::string repr() const
    {
        std::string r = "orbivex.Settings(";
        bool first = true;
        const RunSettings defaults;
        for (const bool numbers : {true, false}) {
            for (const SettingField* f : settings_schema()) {
                if (f->display || (f->kind == SettingKind::Number) != numbers) continue;
                const std::string v = setting_text(settings, *f);
                if (v == setting_text(defaults, *f)) continue;
                const std::string shown = f->kind == SettingKind::Number ? v
                                          : f->kind == SettingKind::Flag ? (v == "true" ? "True" : "False")
                                                                         : "'" + v + "'";
                r += (first ? "" : ", ") + std::string(f->name) + "=" + shown;
                first = false;
            }
        }
        if (!keep) r += std::string(first ? "" : ", ") + "output=False";
        return r + ")";
    }
    std::string toml() const { return settings_file_text(settings); }
};

// help(orbivex.Settings): every setting with its unit, default and range.
std::string settings_doc()
{
    std::string d =
        "Settings of one run, by the settings' short names (keyword arguments; the defaults are the\n"
        "desktop program's). A bad value of any setting is a ValueError naming it.\n\n";
    for (const SettingField* f : settings_schema()) {
        if (f->display) continue;
        d += "    " + std::string(f->name) + ": " + f->meaning;
        if (f->kind == SettingKind::Number) {
            if (f->unit[0] != '\0') d += std::string(" [") + f->unit + "]";
            if (f->range != SettingRange::Any) d += std::string(", ") + range_help(f->range);
        } else if (f->kind == SettingKind::Flag) {
            d += ", True or False";
        } else {
            d += ", one of";
            for (int k = 0; f->choices[k] != nullptr; ++k)
                d += std::string(k ? ", '" : " '") + f->choices[k] + "'";
        }
        d += std::string(" (default ") + f->default_text + ")\n";
    }
    d += "    output: keep every output point in the Result's arrays; False keeps only the summary, True or "
         "False (default True)\n";
    return d;
}

// The settings as Python sees them, for Settings' signature and the type stub: name,
// Python type, default, unit, and the text help(Settings) shows.
py::list settings_schema_list()
{
    py::list out;
    for (const SettingField* f : settings_schema()) {
        if (f->display) continue;
        py::dict d;
        d["name"] = f->name;
        d["meaning"] = f->meaning;
        d["unit"] = f->unit;
        py::list choices;
        switch (f->kind) {
            case SettingKind::Number:
                d["type"] = f->count != nullptr ? "int" : "float";
                d["range"] = f->range != SettingRange::Any ? range_help(f->range) : "";
                break;
            case SettingKind::Flag:
                d["type"] = "bool";
                d["range"] = "";
                break;
            case SettingKind::Choice:
                d["type"] = "str";
                d["range"] = "";
                for (int k = 0; f->choices[k] != nullptr; ++k) choices.append(f->choices[k]);
                break;
        }
        d["choices"] = choices;
        const RunSettings defaults;
        d["default"] = Settings(defaults).get(f->name);
        out.append(d);
    }
    return out;
}

// The output points' table values, a growing array per column (no copy and no
// transposition when they become numpy arrays).
struct Columns {
    explicit Columns(std::size_t width = kTableColumns) : cols(width) {}
    std::vector<std::vector<double>> cols;
    std::size_t rows() const { return cols.empty() ? 0 : cols[0].size(); }
    std::size_t width() const { return cols.size(); }
    void add(const TableFormat& format, const OutputSample& sample)
    {
        double v[kTableColumns + kTideColumns];
        format.values(sample, v);
        if (format.tides()) format.tide_values(sample, v + kTableColumns);
        for (std::size_t c = 0; c < cols.size(); ++c) cols[c].push_back(v[c]);
    }
};

// Collects every output point's table values, without the interpreter's lock.
class Collector : public RunObserver {
public:
    explicit Collector(const RunSettings& s) : values(row_width(TableFormat(s))), format_(s) {}
    void output_point(const OutputPoint& p) override { values.add(format_, p.sample); }
    Columns values;

private:
    TableFormat format_;
};

struct Result {
    Columns values;
    RunResult run;
    bool interrupted = false;  // by Ctrl-C: the exception to raise
    py::object exception = py::none();
    py::object made = py::none();   // the arrays, once made
    double kozai_time_years = 0.0;  // of the triple at the start
    RunSettings ran;                // as it ran: the method and NS an accuracy chose
    // The columns as numpy arrays that take over the collected values.
    py::object columns()
    {
        if (!made.is_none()) return made;
        py::dict d;
        const auto names = column_names(values.width() > kTableColumns);
        for (std::size_t c = 0; c < values.width(); ++c) {
            auto* owned = new std::vector<double>(std::move(values.cols[c]));
            py::capsule free_it(owned, [](void* v) { delete static_cast<std::vector<double>*>(v); });
            d[py::str(names[c])] =
                py::array_t<double>(static_cast<py::ssize_t>(owned->size()), owned->data(), free_it);
        }
        made = d;
        return made;
    }
};

// Ctrl-C: the run asks at its output points and every 1024 passes between them; every
// 0.05 s of computing the interpreter's lock is taken for a moment and its signal
// handlers run (they run only in the main thread). An exception they raise
// (KeyboardInterrupt) stops the run and is raised once the run has ended, its files
// closed. A shared cancel flag stops runs in worker threads.
class SignalCheck : public RunControl {
public:
    explicit SignalCheck(const std::atomic<bool>* cancel = nullptr, bool signals = true)
        : cancel_(cancel), signals_(signals)
    {
    }
    bool stop_requested() override
    {
        if (stopped_) return true;
        if ((++calls_ & 63u) != 0) return false;
        return check();
    }
    bool interrupted() override { return stopped_ || check(); }
    bool stopped() const { return stopped_; }
    // The exception the handlers raised (with the lock held), or None.
    py::object exception()
    {
        if (!error_) return py::none();
        py::object e = error_->value();
        error_.reset();
        return e;
    }
    ~SignalCheck() override
    {
        if (error_) {
            py::gil_scoped_acquire lock;
            error_.reset();
        }
    }

private:
    bool check()
    {
        if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) return stopped_ = true;
        if (!signals_) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(50)) return false;
        last_ = now;
        py::gil_scoped_acquire lock;
        if (PyErr_CheckSignals() != 0) {
            error_ = std::make_unique<py::error_already_set>();
            stopped_ = true;
        }
        return stopped_;
    }

    const std::atomic<bool>* cancel_;
    bool signals_;
    bool stopped_ = false;
    unsigned calls_ = 0;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    std::unique_ptr<py::error_already_set> error_;
};

// An OSError of the core's file message "... '<path>': <strerror>": with the errno and
// the file when the message has them, so that Python makes it the subclass of that
// errno (FileNotFoundError, PermissionError, ...).
[[noreturn]] void os_error(const std::string& message)
{
    const std::size_t open = message.find('\''), close = message.rfind("': ");
    if (open != std::string::npos && close != std::string::npos && close > open) {
        const std::string why = message.substr(close + 3);
        for (int code = 1; code < 134; ++code) {
            if (why != std::strerror(code)) continue;
            std::string what = message.substr(0, open);
            while (!what.empty() && what.back() == ' ') what.pop_back();
            const py::object e = py::reinterpret_borrow<py::object>(PyExc_OSError)(
                code, what + ": " + why, message.substr(open + 1, close - open - 1));
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(e.ptr())), e.ptr());
            throw py::error_already_set();
        }
    }
    PyErr_SetString(PyExc_OSError, message.c_str());
    throw py::error_already_set();
}

// save_checkpoint replaces a checkpoint, nothing else unless asked: "" or the refusal.
std::string checkpoint_replace_refusal(const std::string& path, bool overwrite)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (!S_ISREG(st.st_mode))
        return "save_checkpoint: '" + path +
               "' is not a regular file (a link, folder, FIFO or device is never replaced)";
    Checkpoint ours;
    if (overwrite || read_checkpoint_file(path, ours).empty()) return {};
    return "save_checkpoint: '" + path +
           "' exists and is not a checkpoint: give overwrite=True to replace it";
}

// Keeps the checkpoint a run leaves at its end in memory, with the lengths of the
// run's files when it writes them: save_checkpoint() writes it out. A resumed run's
// checkpoints also go to its folder (forward), superseding the one it went on from.
class KeptCheckpoint : public CheckpointStore {
public:
    KeptCheckpoint(RunFiles* files, CheckpointStore* forward) : files_(files), forward_(forward) {}
    RowFileLengths row_file_lengths() override
    {
        return files_ != nullptr ? files_->row_file_lengths() : RowFileLengths{};
    }
    void store(const std::string& bytes) override
    {
        bytes_ = bytes;
        if (forward_ != nullptr) forward_->store(bytes);
    }
    void drop_checkpoint() override
    {
        if (forward_ != nullptr) forward_->drop_checkpoint();
    }
    std::string bytes_;

private:
    RunFiles* files_;
    CheckpointStore* forward_;
};

// One call at a time on a simulation: the interpreter's lock is released while it
// computes, and two threads on one state would give wrong trajectories.
class Busy {
public:
    explicit Busy(bool& flag) : flag_(flag)
    {
        if (flag_)
            throw std::runtime_error(
                "this Simulation is already running (run() or step() in another thread); one simulation "
                "runs in one thread at a time: give each thread its own Simulation");
        flag_ = true;
    }
    ~Busy() { flag_ = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    bool& flag_;
};

class PySimulation {
public:
    explicit PySimulation(const Settings& s) : settings_(s.settings) {}

    // Runs to the end of the run; files (the nine, the record, the table if asked) when
    // write_files names a folder, byte for byte those of orbivex-cli. A simulation from a
    // checkpoint continues its run, and the run's files when the checkpoint has them;
    // one that has taken steps goes on from them (with the files its steps wrote).
    Result run(std::optional<std::string> write_files, std::optional<std::int64_t> stamp, bool keep)
    {
        Busy busy(*busy_);
        if (ended_ && resumed_)
            throw py::value_error("the run of this checkpoint already reached its length (Tmax = " +
                                  shortest_text(settings_.Tmax) +
                                  "): give from_checkpoint a longer Tmax to continue it");
        if (!session_ || session_->over())
            open_session(write_files, stamp);
        else if (write_files && !session_->files_on)
            throw py::value_error(
                "this simulation has taken steps without files: its files would miss their rows; run() it "
                "without write_files, or write files from a new Simulation");
        Session& s = *session_;
        Result result;
        Collector collect(s.settings());
        CompositeObserver each;
        if (s.files_on) each.add(s.files());
        if (keep) each.add(collect);
        SignalCheck control;
        std::string refused;
        {
            py::gil_scoped_release unlocked;
            try {
                result.run = s.run_to_end(each, control);
            } catch (const SettingsError& e) {
                refused = e.what();
            } catch (const RunFileError& e) {
                result.run.end = EndReason::FileError;
                result.run.error = e.what();
            }
        }
        if (!refused.empty()) throw py::value_error(refused);
        result.values = std::move(collect.values);
        result.kozai_time_years = kozai_time_years(s.settings());
        result.ran = sim_->settings();
        stamp_ = s.files_on ? s.files().stamp() : s.settings().stamp;
        checkpoint_ = s.kept.bytes_;
        last_files_ = s.files_on;
        last_folder_ = s.files_on ? s.files().folder() : std::string();
        if (result.run.end == EndReason::FileError) {
            ended_ = true, end_ = EndReason::FileError;
            os_error(result.run.error);
        }
        if (control.stopped()) {
            // Interrupted: the files are closed, the record says stopped; step() or run()
            // go on from where it was (the files through the checkpoint it left).
            result.interrupted = true;
            result.exception = control.exception();
            interrupted_ = true;
            return result;
        }
        ended_ = true;
        end_ = result.run.end;
        return result;
    }

    // The next n output points (fewer if the run ends), for streaming; a simulation from
    // a checkpoint with files writes their rows too, so that a later run() goes on with
    // no gap.
    Result step(long long n)
    {
        Busy busy(*busy_);
        if (!session_ || session_->over()) {
            if (ended_) return ended_step();
            open_session(std::nullopt, std::nullopt);
        }
        Session& s = *session_;
        Result r;
        TableFormat format(s.settings());
        Collector collect(s.settings());
        CompositeObserver each;
        if (s.files_on) each.add(s.files());
        each.add(collect);
        SignalCheck check;
        std::string failed;
        {
            py::gil_scoped_release unlocked;
            try {
                s.step(n, each, check);
            } catch (const RunFileError& e) {
                failed = e.what();
            }
        }
        r.values = std::move(collect.values);
        if (s.over() && check.stopped() && s.loop_result().end == EndReason::Stopped) {
            // Ctrl-C: as after an interrupted run(), the next step goes on.
            interrupted_ = true;
            checkpoint_ = s.kept.bytes_;
        } else if (s.over()) {
            ended_ = true;
            end_ = s.loop_result().end;
            checkpoint_ = s.kept.bytes_;
            if (end_ == EndReason::FileError && failed.empty()) failed = s.loop_result().error;
        }
        if (!failed.empty()) os_error(failed);
        r.kozai_time_years = kozai_time_years(s.settings());
        r.ran = sim_->settings();
        r.run.end = ended_ ? end_ : EndReason::None;
        r.run.output_points = static_cast<long long>(r.values.rows());
        if (r.values.rows() > 0) {
            r.run.t_periods = r.values.cols[0].back();
            r.run.t_years = r.values.cols[1].back();
        }
        r.run.energy_error_max = s.loop_result().energy_error_max;
        r.run.angmom_error_max = s.loop_result().angmom_error_max;
        r.run.pericentres = sim_->pericentres();
        if (s.over()) r.run.warnings = s.loop_result().warnings;
        if (check.stopped()) {
            r.interrupted = true;
            r.exception = check.exception();
        }
        return r;
    }

    // A checkpoint of the simulation as it stands: of a run, as it ended (with its
    // files' lengths when it wrote files); of steps, where they are (with the files'
    // lengths when they write files).
    void save_checkpoint(const std::string& path, bool overwrite)
    {
        Busy busy(*busy_);
        std::string bytes;
        if (session_ && !session_->over() && session_->loop_started()) {
            // A checkpoint holds a state at an output point.
            if (sim_->state().since_output != 0)
                throw py::value_error("interrupted between output points: step() to the next one first");
            bytes = session_->checkpoint_now();
        } else {
            bytes = checkpoint_;
        }
        if (bytes.empty()) throw py::value_error("nothing to checkpoint yet: run() or step() first");
        if (const std::string refused = checkpoint_replace_refusal(path, overwrite); !refused.empty())
            throw py::value_error(refused);
        // Written beside its name and renamed into place: whole, never through a link.
        if (const int err = write_file_replacing(path, bytes, true); err != 0)
            os_error("cannot write '" + path + "': " + std::strerror(err));
    }

    static PySimulation from_checkpoint(const std::string& path, std::optional<double> Tmax,
                                        std::optional<double> max_seconds)
    {
        Checkpoint c;
        if (const std::string refused = read_checkpoint_file(path, c); !refused.empty()) {
            // A file that cannot be opened or read is an OSError; one that is not a
            // checkpoint of this program a ValueError.
            if (refused.rfind("cannot resume: '", 0) == 0) os_error(refused);
            throw py::value_error(refused);
        }
        const std::string loaded = encode_checkpoint(c);
        try {
            apply_overrides(c.simulation.settings, Tmax, max_seconds);
        } catch (const SettingsError& e) {
            throw py::value_error(std::string(e.field() ? e.field()->name : "") + ": " + e.what());
        }
        PySimulation p(Settings(c.simulation.settings));
        p.sim_.emplace(c.simulation);
        p.progress_ = c.progress;
        p.checkpoint_files_ = c.files;
        p.checkpoint_path_ = path;
        p.loaded_ = loaded;
        p.tmax_ = Tmax;
        p.max_seconds_ = max_seconds;
        const auto slash = path.rfind('/');
        p.checkpoint_folder_ = slash == std::string::npos ? "." : path.substr(0, slash);
        p.resumed_ = true;
        p.stamp_ = c.simulation.settings.stamp;
        // A run that already reached its length takes no more steps.
        if (p.sim_->time_limit_passed()) p.ended_ = true, p.end_ = EndReason::Completed;
        return p;
    }

    py::dict state() const
    {
        if (!sim_) throw py::value_error("no step taken yet: the state is that of the set-up");
        const TripleState& st = sim_->state();
        py::dict d;
        d["time_years"] = st.time * YEARS_PER_UNIT;
        d["t_periods"] = st.time * YEARS_PER_UNIT * PERIOD_FACTOR / st.period_ref;
        d["pos"] = std::vector<double>(st.pos, st.pos + 6);
        d["vel"] = std::vector<double>(st.vel, st.vel + 6);
        d["E0"] = st.E0;
        return d;
    }
    bool ended() const { return ended_; }
    std::string end_reason() const { return ended_ ? end_reason_text(end_) : "running"; }
    std::int64_t stamp() const { return stamp_; }
    Settings settings() const { return Settings(settings_); }

private:
    static void apply_overrides(RunSettings& rs, std::optional<double> Tmax,
                                std::optional<double> max_seconds)
    {
        if (Tmax) read_setting(rs, *schema_entry("Tmax"), shortest_text(*Tmax));
        if (max_seconds) read_setting(rs, *schema_entry("max_seconds"), shortest_text(*max_seconds));
    }

    // A run in progress: its loop, and its files when it writes them (a continued run's
    // through the one resume path, RunResume).
    struct Session {
        Simulation& sim;
        std::unique_ptr<RunResume> resume;
        std::unique_ptr<RunFiles> new_files;
        bool files_on = false;
        KeptCheckpoint kept;
        CheckpointPolicy policy;
        std::optional<RunProgress> progress;
        std::unique_ptr<RunLoop> loop;
        bool ended = false;

        Session(Simulation& s, std::unique_ptr<RunResume> r, std::unique_ptr<RunFiles> f)
            : sim(s),
              resume(std::move(r)),
              new_files(std::move(f)),
              files_on(resume != nullptr || new_files != nullptr),
              kept(files_on ? &files() : nullptr, resume ? &resume->files() : nullptr)
        {
            policy.store = &kept;
        }
        RunFiles& files() { return resume ? resume->files() : *new_files; }
        const RunSettings& settings() const { return sim.settings(); }
        bool over() const { return ended; }
        bool loop_started() const { return loop != nullptr; }
        const RunResult& loop_result() const { return loop->result(); }

        void start(RunObserver& obs)
        {
            loop = std::make_unique<RunLoop>(sim, progress ? &*progress : nullptr, &policy);
            if (!loop->start(obs)) finish(obs);
        }
        void finish(RunObserver& obs)
        {
            loop->end(obs);
            ended = true;
        }
        RunResult run_to_end(RunObserver& obs, RunControl& control)
        {
            if (!loop) start(obs);
            try {
                loop->run_to_end(obs, control);
            } catch (...) {
                ended = true;  // the loop closed the files
                throw;
            }
            finish(obs);
            return loop->result();
        }
        void step(long long n, RunObserver& obs, RunControl& control)
        {
            if (!loop) start(obs);
            try {
                for (long long k = 0; k < n && !loop->over(); ++k) {
                    const RunLoop::Point p = loop->next_point(obs, control);
                    // Interrupted between output points: the next step goes on from there.
                    if (p == RunLoop::Point::Interrupted) break;
                    if (control.stop_requested()) break;
                }
            } catch (...) {
                loop->abandon(obs);
                ended = true;
                throw;
            }
            if (loop->over()) finish(obs);
        }
        std::string checkpoint_now()
        {
            const RowFileLengths lengths = files_on ? files().row_file_lengths() : RowFileLengths{};
            return encode_checkpoint(make_checkpoint(sim, loop->result(), lengths));
        }
    };

    // A step() after the run ended: nothing more.
    Result ended_step() const
    {
        Result r;
        r.values = Columns(row_width(TableFormat(settings_)));
        r.kozai_time_years = kozai_time_years(settings_);
        if (sim_) r.ran = sim_->settings();
        r.run.end = end_;
        r.run.output_points = 0;
        return r;
    }

    void open_session(const std::optional<std::string>& write_files, std::optional<std::int64_t> stamp)
    {
        session_.reset();
        // Where a continued run's files are, and the checkpoint it goes on from.
        const bool from_checkpoint = resumed_ && !ended_;
        const bool after_stop = interrupted_ && !ended_;
        if (from_checkpoint || after_stop) {
            const bool had_files = from_checkpoint ? checkpoint_files_.head_digest != 0 : last_files_;
            if (write_files && !had_files)
                throw py::value_error(
                    "this checkpoint was taken of a run without files: it cannot continue files");
            if (after_stop && checkpoint_.empty())
                throw py::value_error(
                    "the run was stopped between output points: it cannot go on (a checkpoint holds a state "
                    "at "
                    "an output point); start it again");
            if (had_files) {
                const std::string folder =
                    write_files.value_or(from_checkpoint ? checkpoint_folder_ : last_folder_);
                auto resume = std::make_unique<RunResume>(folder, "python");
                std::string refused;
                try {
                    if (from_checkpoint) {
                        const auto tmax = tmax_;
                        const auto max_seconds = max_seconds_;
                        refused = resume->open(
                            stamp_,
                            [tmax, max_seconds](RunSettings& rs) {
                                apply_overrides(rs, tmax, max_seconds);
                                return std::string();
                            },
                            checkpoint_path_, &loaded_);
                    } else {
                        refused = resume->open(stamp_, nullptr, {}, nullptr, &checkpoint_);
                    }
                } catch (const RunLocked& e) {
                    throw py::value_error(e.what());
                } catch (const RunFileError& e) {
                    os_error(e.what());
                }
                if (!refused.empty()) throw py::value_error(refused);
                try {
                    resume->begin();
                } catch (const CheckpointMismatch& e) {
                    throw py::value_error(e.what());
                } catch (const RunLocked& e) {
                    throw py::value_error(e.what());
                } catch (const RunFileError& e) {
                    os_error(e.what());
                }
                const Checkpoint& c = resume->checkpoint();
                sim_.emplace(c.simulation);
                session_ = std::make_unique<Session>(*sim_, std::move(resume), nullptr);
                session_->progress = c.progress;
            } else {
                if (after_stop) {
                    Checkpoint c = decode_checkpoint(checkpoint_);
                    sim_.emplace(c.simulation);
                    progress_ = c.progress;
                }
                session_ = std::make_unique<Session>(*sim_, nullptr, nullptr);
                session_->progress = progress_;
            }
            resumed_ = false;
            interrupted_ = false;
            return;
        }
        // A new run (again from the start after one that ended).
        RunSettings rs = settings_;
        rs.write_output = write_files.has_value();
        rs.stamp = stamp.value_or(static_cast<std::int64_t>(std::time(nullptr)));
        std::unique_ptr<RunFiles> files;
        if (write_files) {
            // A missing folder is made, as the command line does.
            std::error_code ec;
            std::filesystem::create_directories(*write_files, ec);
            files = std::make_unique<RunFiles>(*write_files);
            files->set_run_record(true, "python");
        }
        try {
            sim_.emplace(resolve_accuracy(rs));
        } catch (const SettingsError& e) {
            throw py::value_error(e.what());
        }
        ended_ = false;
        end_ = EndReason::None;
        checkpoint_.clear();
        session_ = std::make_unique<Session>(*sim_, nullptr, std::move(files));
    }

    RunSettings settings_;
    std::optional<Simulation> sim_;
    std::unique_ptr<Session> session_;
    RunProgress progress_;
    bool resumed_ = false;      // from a checkpoint, not yet continued
    bool interrupted_ = false;  // a run() stopped by Ctrl-C, to go on
    std::optional<double> tmax_, max_seconds_;
    RowFileLengths checkpoint_files_;
    std::string checkpoint_folder_ = ".";
    std::string checkpoint_path_;
    std::string loaded_;      // the checkpoint's bytes as loaded
    std::string checkpoint_;  // the bytes a run left at its end
    bool last_files_ = false;
    std::string last_folder_;
    bool ended_ = false;
    EndReason end_ = EndReason::None;
    std::int64_t stamp_ = 0;
    std::unique_ptr<bool> busy_ = std::make_unique<bool>(false);
};

// Many triples, `workers` at a time in threads (the interpreter's lock released): each
// triple's results row (fields as the batch results table holds them; none for a
// triple Ctrl-C stopped), with its full result when `keep`. The main thread waits,
// running the signal handlers and calling progress(done) a few times a second.
py::tuple run_many(const py::list& items, int workers, bool keep, const py::object& progress)
{
    const std::size_t n = items.size();
    struct Item {
        std::optional<RunSettings> settings;
        bool keep = false;  // its output points too (not for Settings(output=False))
        std::string refused;
    };
    std::vector<Item> in(n);
    for (std::size_t k = 0; k < n; ++k) {
        const py::handle item = items[k];
        if (py::isinstance<Settings>(item)) {
            in[k].settings = item.cast<const Settings&>().settings;
            in[k].keep = keep && item.cast<const Settings&>().keep;
        } else
            in[k].refused = py::str(item).cast<std::string>();
    }
    std::vector<std::vector<std::string>> rows(n);
    std::vector<Result> results(keep ? n : 0);
    std::vector<char> ran(n, 0);
    std::atomic<bool> cancel{false};
    PopulationRun population;
    population.count = n;
    population.workers = workers > 0 ? static_cast<unsigned>(workers) : 0u;
    population.stop = [&] { return cancel.load(); };
    population.job = [&](std::size_t k) {
        const std::string id = std::to_string(k + 1);
        if (!in[k].settings) {
            rows[k] = batch_failed_fields(id, nullptr, in[k].refused);
            return;
        }
        RunSettings rs = *in[k].settings;
        rs.write_output = false;
        InclinationRange inc;
        Collector collect(rs);
        CompositeObserver observer;
        observer.add(inc);
        if (in[k].keep) observer.add(collect);
        SignalCheck control(&cancel, false);
        try {
            Simulation sim(resolve_accuracy(rs));
            const RunResult r = run_simulation(sim, observer, control);
            if (control.stopped()) return;  // cancelled: no row
            rows[k] = batch_fields(id, rs, sim.settings(), r, inc);
            if (keep) {
                results[k].values = std::move(collect.values);
                results[k].run = r;
                ran[k] = 1;
            }
        } catch (const std::exception& e) {
            rows[k] = batch_failed_fields(id, &rs, e.what());
        }
    };
    py::object error = py::none();
    std::size_t shown = 0;
    population.tick = [&](std::size_t done) {
        py::gil_scoped_acquire lock;
        try {
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            if (done != shown && !progress.is_none()) progress(done);
            shown = done;
        } catch (py::error_already_set& e) {
            error = e.value();
            cancel.store(true);
        }
    };
    {
        py::gil_scoped_release unlocked;
        run_population(population);
    }
    py::list out_rows, out_results;
    for (std::size_t k = 0; k < n; ++k) {
        if (rows[k].empty())
            out_rows.append(py::none());
        else
            out_rows.append(py::cast(rows[k]));
        if (keep) out_results.append(ran[k] ? py::cast(std::move(results[k])) : py::none());
    }
    return py::make_tuple(out_rows, out_results, error);
}

// The columns of the batch results table with the Python type of each.
py::list batch_column_types()
{
    py::list out;
    out.append(py::make_tuple("id", "int"));
    out.append(py::make_tuple("inputs_digest", "str"));
    for (const SettingField* f : settings_schema()) {
        if (!population_setting(*f)) continue;
        const char* type = f->kind == SettingKind::Flag     ? "bool"
                           : f->kind == SettingKind::Choice ? "str"
                           : f->count != nullptr            ? "int"
                                                            : "float";
        out.append(py::make_tuple(f->name, type));
    }
    for (const BatchResultColumn& c : batch_result_columns())
        out.append(py::make_tuple(c.name, std::string_view(c.name) == "stable" ? "bool"
                                          : c.kind == BatchValue::Word         ? "str"
                                          : c.kind == BatchValue::Count        ? "int"
                                                                               : "float"));
    return out;
}

}  // namespace

PYBIND11_MODULE(_orbivex, m)
{
    m.doc() = "Hierarchical triple stars: the Orbivex integrator from Python";
    // numpy's API is looked up once, into a function-local static, by the first array
    // made. Made lazily, by results finished side by side in threads, one thread would
    // import numpy while another waited on that static's guard holding the interpreter
    // lock: a hang. So the import and the lookup happen here, under the import lock.
    py::module_::import("numpy");
    py::array_t<double>(0);
    m.attr("__version__") = ORBIVEX_VERSION;
    m.attr("columns") = column_names();
    py::list names;
    for (const MethodInfo& i : methods()) names.append(i.name);
    m.attr("methods") = py::tuple(names);

    py::class_<Settings>(m, "Settings", settings_doc().c_str())
        .def(py::init<const py::kwargs&>())
        .def("__getattr__", &Settings::get)
        .def("__repr__", &Settings::repr)
        .def("__eq__",
             [](const Settings& a, const py::object& b) {
                 return py::isinstance<Settings>(b) && a.toml() == b.cast<const Settings&>().toml() &&
                        a.keep == b.cast<const Settings&>().keep;
             })
        .def("__hash__", [](const Settings& s) { return py::hash(py::make_tuple(s.toml(), s.keep)); })
        .def(py::pickle([](const Settings& s) { return py::make_tuple(s.toml(), s.keep); },
                        [](const py::tuple& state) {
                            SettingsInput in = default_settings_input();
                            read_settings_text(state[0].cast<std::string>(), "pickle", in);
                            in.write_output = false;
                            in.chart_mode = ChartMode::None;
                            Settings s(in);
                            s.keep = state[1].cast<bool>();
                            return s;
                        }))
        .def(
            "to_toml",
            [](const Settings& s, const py::object& path, bool overwrite) {
                const std::string text = s.toml();
                if (path.is_none()) return py::object(py::str(text));
                const std::string name = py::module_::import("os").attr("fspath")(path).cast<std::string>();
                if (const std::string bad = settings_file_replace_refusal(name, overwrite, "overwrite=True");
                    !bad.empty()) {
                    PyErr_SetString(PyExc_FileExistsError, ("to_toml: " + bad).c_str());
                    throw py::error_already_set();
                }
                // Written beside its name and renamed into place: whole, never through a link.
                if (const int err = write_file_replacing(name, text, true); err != 0) {
                    errno = err;
                    PyErr_SetFromErrnoWithFilename(PyExc_OSError, name.c_str());
                    throw py::error_already_set();
                }
                return py::object(py::none());
            },
            py::arg("path") = py::none(), py::arg("overwrite") = false)
        .def_static(
            "from_toml",
            [](const py::object& source) {
                // A settings file's text, or the path of one (a run record is one).
                const bool text = py::isinstance<py::str>(source) &&
                                  source.cast<std::string>().find_first_of("=\n") != std::string::npos;
                const std::string value =
                    text ? source.cast<std::string>()
                         : py::module_::import("os").attr("fspath")(source).cast<std::string>();
                SettingsInput in = Settings::python_defaults();
                try {
                    if (text) {
                        read_settings_text(value, "settings", in);
                    } else {
                        struct stat st {};
                        if (::stat(value.c_str(), &st) != 0) {
                            PyErr_SetFromErrnoWithFilename(PyExc_OSError, value.c_str());
                            throw py::error_already_set();
                        }
                        read_settings_file(value, in);
                    }
                } catch (const SettingsError& e) {
                    throw py::value_error(e.what());
                }
                in.write_output = false;
                in.chart_mode = ChartMode::None;
                return Settings(in);
            },
            py::arg("path_or_text"))
        .def("replace", [](const Settings& s,
                           const py::kwargs& changes) { return Settings(changes, s.as_input(), s.keep); })
        .def_property_readonly("stable",
                               [](const Settings& s) { return assess_stability(s.settings).stable; })
        .def_property_readonly("stability_ratio",
                               [](const Settings& s) { return assess_stability(s.settings).ratio; })
        .def_property_readonly("kozai_time_years",
                               [](const Settings& s) { return kozai_time_years(s.settings); });

    py::class_<Result>(m, "_Result")
        .def_property_readonly("columns", &Result::columns)
        // As the JSON summary's "end" (completed, stopped, condition, failed) and "reason".
        .def_property_readonly("end", [](const Result& r) { return std::string(end_word(r.run.end)); })
        .def_property_readonly("reason",
                               [](const Result& r) { return std::string(end_reason_text(r.run.end)); })
        .def_property_readonly("output_points", [](const Result& r) { return r.run.output_points; })
        .def_property_readonly("t_end_periods", [](const Result& r) { return r.run.t_periods; })
        .def_property_readonly("t_end_years", [](const Result& r) { return r.run.t_years; })
        .def_property_readonly("energy_error_max", [](const Result& r) { return r.run.energy_error_max; })
        .def_property_readonly("angmom_error_max", [](const Result& r) { return r.run.angmom_error_max; })
        .def_property_readonly("pn_energy_error_max",
                               [](const Result& r) -> py::object {
                                   if (std::isnan(r.run.pn_energy_error_max)) return py::none();
                                   return py::float_(r.run.pn_energy_error_max);
                               })
        .def_property_readonly("seconds", [](const Result& r) { return r.run.seconds; })
        // What went wrong without ending the run (a large error, ...), and the inner orbit
        // at every pericentre passage (None before the first).
        .def_property_readonly("warnings", [](const Result& r) { return r.run.warnings; })
        .def_property_readonly("pericentres",
                               [](const Result& r) {
                                   const PericentreExtremes& p = r.run.pericentres;
                                   const auto value = [](double v) {
                                       return std::isnan(v) ? py::object(py::none())
                                                            : py::object(py::float_(v));
                                   };
                                   py::dict d;
                                   d["pericentre_passages"] = p.passages;
                                   d["e_in_max_peri"] = value(p.e_in_max);
                                   d["t_e_in_max_peri_years"] = value(p.t_e_in_max_years);
                                   d["r_in_min_au"] = value(p.r_in_min);
                                   d["t_r_in_min_years"] = value(p.t_r_in_min_years);
                                   d["i_mut_min_peri"] = value(p.i_mut_min);
                                   d["i_mut_max_peri"] = value(p.i_mut_max);
                                   return d;
                               })
        .def_property_readonly("interrupted", [](const Result& r) { return r.interrupted; })
        .def_property_readonly("exception", [](const Result& r) { return r.exception; })
        .def_property_readonly("kozai_time_years", [](const Result& r) { return r.kozai_time_years; })
        // The method and NS that ran (chosen for an accuracy, or as set), and the
        // accuracy they were chosen for with the error predicted (None when not).
        .def_property_readonly("method",
                               [](const Result& r) { return std::string(method_info(r.ran.method).name); })
        .def_property_readonly("NS", [](const Result& r) { return r.ran.NS; })
        // With an accuracy: whether every output point kept it (None without one), and
        // what its calibration cost.
        .def_property_readonly("accuracy_met",
                               [](const Result& r) {
                                   return r.run.accuracy_checked ? py::object(py::bool_(r.run.accuracy_met))
                                                                 : py::object(py::none());
                               })
        .def_property_readonly("calibration_seconds",
                               [](const Result& r) { return r.ran.calibration_seconds; })
        .def_property_readonly("accuracy",
                               [](const Result& r) {
                                   return std::isnan(r.ran.chosen_for_accuracy)
                                              ? py::object(py::none())
                                              : py::object(py::float_(r.ran.chosen_for_accuracy));
                               })
        .def_property_readonly("predicted_error", [](const Result& r) {
            return std::isnan(r.ran.predicted_error) ? py::object(py::none())
                                                     : py::object(py::float_(r.ran.predicted_error));
        });

    m.def("_run_many", &run_many, py::arg("settings"), py::arg("workers"), py::arg("keep"),
          py::arg("progress"));
    m.def("_batch_columns", &batch_column_types);
    m.def("_schema", &settings_schema_list);
    // The end word of a run's reason, as the run itself gives it ("failed" for a reason
    // it does not know): one list of ends for every front end.
    m.def("_end_word", [](const std::string& reason) {
        for (int e = 0; e <= static_cast<int>(kLastEndReason); ++e)
            if (reason == end_reason_text(static_cast<EndReason>(e)))
                return std::string(end_word(static_cast<EndReason>(e)));
        return std::string("failed");
    });
    // An orbit-averaged run: its output points as columns and its summary.
    m.def(
        "_run_secular",
        [](const Settings& s) {
            if (const std::string bad = secular_refusal(s.settings); !bad.empty())
                throw py::value_error(bad + " has no meaning in the orbit-averaged mode (mode 'secular')");
            constexpr std::size_t n = kSecularColumnCount;
            std::vector<std::vector<double>> cols(n);
            std::int64_t rhs = 0;
            SecularRunResult r;
            {
                py::gil_scoped_release release;
                r = run_secular(s.settings, [&](const secular::SecularSample& x) {
                    double v[n];
                    secular_row(x, v);
                    for (std::size_t k = 0; k < n; ++k) cols[k].push_back(v[k]);
                    rhs = x.rhs_evaluations;
                });
            }
            py::dict columns;
            for (std::size_t k = 0; k < n; ++k) {
                py::array_t<double> a(static_cast<py::ssize_t>(cols[k].size()));
                std::copy(cols[k].begin(), cols[k].end(), a.mutable_data());
                columns[kSecularColumns[k].name] = a;
            }
            py::dict d;
            d["columns"] = columns;
            d["end"] = end_word(r.end);
            d["reason"] = end_reason_text(r.end);
            d["output_points"] = r.output_points;
            d["t_years"] = r.t_years;
            d["e_in_max"] = r.e_in_max;
            d["t_e_in_max_years"] = r.t_e_in_max_years;
            d["i_mut_min"] = r.i_mut_min;
            d["i_mut_max"] = r.i_mut_max;
            d["seconds"] = r.seconds;
            d["rhs_evaluations"] = rhs;
            d["kozai_time_years"] = kozai_time_years(s.settings);
            return d;
        },
        py::arg("settings"));
    m.def(
        "cite", [](const Settings& s) { return bibtex_for(resolve_accuracy(s.settings)); },
        py::arg("settings"),
        "The papers behind exactly the equations of motion and the method of a run of these settings, as "
        "BibTeX (with an accuracy, after its calibration): the method's paper(s), with relativity the "
        "post-Newtonian equations per order, with tides the tidal model.");
    m.def("_estimated_output_points", [](const Settings& s) { return estimated_output_points(s.settings); });

    py::class_<PySimulation>(m, "Simulation")
        .def(py::init<const Settings&>(), py::arg("settings"))
        .def("_run", &PySimulation::run, py::arg("write_files") = py::none(), py::arg("stamp") = py::none(),
             py::arg("keep") = true)
        .def("_step", &PySimulation::step, py::arg("n") = 1)
        .def("save_checkpoint", &PySimulation::save_checkpoint, py::arg("path"), py::arg("overwrite") = false)
        .def_static("_from_checkpoint", &PySimulation::from_checkpoint, py::arg("path"),
                    py::arg("Tmax") = py::none(), py::arg("max_seconds") = py::none())
        .def_property_readonly("settings", &PySimulation::settings)
        .def_property_readonly("state", &PySimulation::state)
        .def_property_readonly("ended", &PySimulation::ended)
        .def_property_readonly("end_reason", &PySimulation::end_reason)
        .def_property_readonly("stamp", &PySimulation::stamp)
        .def_property_readonly("kozai_time_years",
                               [](const PySimulation& p) { return kozai_time_years(p.settings().settings); });
}
