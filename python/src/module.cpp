// The orbivex Python module: the same core as the programs, numpy arrays out.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "output/checkpoint_file.h"
#include "output/run_files.h"
#include "output/safe_file.h"
#include "output/settings_file.h"
#include "output/table_format.h"
#include "run/run_driver.h"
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
void append_row(const TableFormat& f, const OutputSample& sample, std::vector<double>& values)
{
    const std::size_t at = values.size();
    values.resize(at + row_width(f));
    f.values(sample, values.data() + at);
    if (f.tides()) f.tide_values(sample, values.data() + at + kTableColumns);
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

    explicit Settings(const py::kwargs& kw) : Settings(kw, python_defaults()) {}
    // These settings with some changed (replace).
    Settings(const py::kwargs& kw, const SettingsInput& base) : input(base)
    {
        for (const auto& [key, value] : kw) {
            const std::string k = key.cast<std::string>();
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
        const SettingField* f = python_setting(name);
        if (f == nullptr) throw py::attribute_error(name);
        switch (f->kind) {
            case SettingKind::Number:
                if (f->count != nullptr) return py::int_(settings.*f->count);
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
    return d;
}

// Collects every output point's table values, without the interpreter's lock.
class Collector : public RunObserver {
public:
    explicit Collector(const RunSettings& s) : format_(s) {}
    void output_point(const OutputPoint& p) override { append_row(format_, p.sample, values); }
    std::size_t width() const { return row_width(format_); }
    std::vector<double> values;

private:
    TableFormat format_;
};

struct Result {
    std::vector<double> values;
    std::size_t width = kTableColumns;  // values per output point
    RunResult run;
    py::dict columns() const
    {
        py::dict d;
        const auto names = column_names(width > kTableColumns);
        const std::size_t rows = values.size() / width;
        for (std::size_t c = 0; c < width; ++c) {
            py::array_t<double> a(static_cast<py::ssize_t>(rows));
            auto m = a.mutable_unchecked<1>();
            for (std::size_t r = 0; r < rows; ++r) m(static_cast<py::ssize_t>(r)) = values[r * width + c];
            d[py::str(names[c])] = a;
        }
        return d;
    }
};

[[noreturn]] void os_error(const std::string& message)
{
    PyErr_SetString(PyExc_OSError, message.c_str());
    throw py::error_already_set();
}

// Keeps the checkpoint a run leaves at its end in memory, with the lengths of the
// run's files when it writes them: save_checkpoint() writes it out.
class KeptCheckpoint : public CheckpointStore {
public:
    explicit KeptCheckpoint(RunFiles* files) : files_(files) {}
    RowFileLengths row_file_lengths() override
    {
        return files_ != nullptr ? files_->row_file_lengths() : RowFileLengths{};
    }
    void store(const std::string& bytes) override { bytes_ = bytes; }
    std::string bytes_;

private:
    RunFiles* files_;
};

class PySimulation {
public:
    explicit PySimulation(const Settings& s) : settings_(s.settings) {}

    // Runs to the end of the run; files (the nine, the record, the table if asked) when
    // write_files names a folder, byte for byte those of orbivex-cli. A simulation from a
    // checkpoint continues its run, and the run's files when the checkpoint has them.
    Result run(std::optional<std::string> write_files, std::optional<std::int64_t> stamp)
    {
        RunSettings rs = settings_;
        const bool continuing = resumed_ && sim_.has_value();
        const bool files_on = write_files.has_value() || (continuing && checkpoint_files_.head_digest != 0);
        if (continuing && files_on && checkpoint_files_.head_digest == 0)
            throw py::value_error(
                "this checkpoint was taken of a run without files: it cannot continue files");
        const std::string folder = write_files.value_or(continuing ? checkpoint_folder_ : std::string("."));
        rs.write_output = files_on;
        if (!continuing) rs.stamp = stamp.value_or(static_cast<std::int64_t>(std::time(nullptr)));
        if (files_on && !continuing) {
            // A missing folder is made, as the command line does.
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
        }
        Result result;
        Collector collect(rs);
        RunFiles files(folder);
        files.set_run_record(true, "python");
        CompositeObserver all;
        if (files_on) all.add(files);
        all.add(collect);
        KeptCheckpoint kept(files_on ? &files : nullptr);
        const CheckpointPolicy policy{&kept, 0.0};
        std::string refused;
        {
            py::gil_scoped_release unlocked;
            RunControl none;
            try {
                if (continuing) {
                    if (files_on) files.reopen(rs, checkpoint_files_);
                    result.run = run_simulation(*sim_, all, none, &progress_, &policy);
                } else {
                    sim_.emplace(rs);
                    result.run = run_simulation(*sim_, all, none, nullptr, &policy);
                }
            } catch (const SettingsError& e) {
                refused = e.what();
            } catch (const RunFileError& e) {
                result.run.end = EndReason::FileError;
                result.run.error = e.what();
            }
        }
        if (!refused.empty()) throw py::value_error(refused);
        if (result.run.end == EndReason::FileError) os_error(result.run.error);
        result.values = std::move(collect.values);
        result.width = collect.width();
        stamp_ = files_on ? files.stamp() : rs.stamp;
        checkpoint_ = kept.bytes_;
        resumed_ = false;
        ended_ = true;
        end_ = result.run.end;
        return result;
    }

    // The next n output points (fewer if the run ends), for streaming.
    Result step(long long n)
    {
        if (!sim_) sim_.emplace(settings_);
        checkpoint_.clear();
        Result r;
        TableFormat format(settings_);
        r.width = row_width(format);
        OutputSample sample;
        {
            py::gil_scoped_release unlocked;
            for (long long k = 0; k < n && !ended_; ++k) {
                const EndReason e = sim_->advance_to_output_point();
                if (e == EndReason::NotFinite || !sim_->state_finite()) {
                    end_ = EndReason::NotFinite, ended_ = true;
                    break;
                }
                sim_->sample(sample);
                update_eccentricity_extremes(sim_->state(), sample);
                ++progress_.output_points;
                progress_.energy_error_max =
                    std::fmax(progress_.energy_error_max, std::fabs(sample.energy_error));
                progress_.angmom_error_max = std::fmax(progress_.angmom_error_max, sample.angmom_error);
                append_row(format, sample, r.values);
                if (e != EndReason::None)
                    end_ = e, ended_ = true;
                else if (sim_->time_limit_passed())
                    end_ = EndReason::Completed, ended_ = true;
            }
        }
        r.run.end = ended_ ? end_ : EndReason::None;
        r.run.output_points = static_cast<long long>(r.values.size() / r.width);
        return r;
    }

    // A checkpoint of the simulation as it stands: of a run, as it ended (with its
    // files' lengths when it wrote files); of steps, where they are.
    void save_checkpoint(const std::string& path) const
    {
        std::string bytes = checkpoint_;
        if (bytes.empty()) {
            if (!sim_) throw py::value_error("nothing to checkpoint yet: run() or step() first");
            RunResult so_far;
            so_far.output_points = progress_.output_points;
            so_far.energy_error_max = progress_.energy_error_max;
            so_far.angmom_error_max = progress_.angmom_error_max;
            so_far.seconds = progress_.seconds;
            bytes = encode_checkpoint(make_checkpoint(*sim_, so_far, RowFileLengths{}));
        }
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
        try {
            RunSettings& rs = c.simulation.settings;
            if (Tmax) read_setting(rs, *schema_entry("Tmax"), shortest_text(*Tmax));
            if (max_seconds) read_setting(rs, *schema_entry("max_seconds"), shortest_text(*max_seconds));
        } catch (const SettingsError& e) {
            throw py::value_error(std::string(e.field() ? e.field()->name : "") + ": " + e.what());
        }
        PySimulation p(Settings(c.simulation.settings));
        p.sim_.emplace(c.simulation);
        p.progress_ = c.progress;
        for (int k = 0; k < 4; ++k) p.checkpoint_files_.row_bytes[k] = c.row_bytes[k];
        p.checkpoint_files_.head_digest = c.head_digest;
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
    RunSettings settings_;
    std::optional<Simulation> sim_;
    RunProgress progress_;
    bool resumed_ = false;  // from a checkpoint, not yet continued
    RowFileLengths checkpoint_files_;
    std::string checkpoint_folder_ = ".";
    std::string checkpoint_;  // the bytes a run left at its end
    bool ended_ = false;
    EndReason end_ = EndReason::None;
    std::int64_t stamp_ = 0;
};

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
                 return py::isinstance<Settings>(b) && a.toml() == b.cast<const Settings&>().toml();
             })
        .def("__hash__", [](const Settings& s) { return py::hash(py::str(s.toml())); })
        .def(py::pickle([](const Settings& s) { return s.toml(); },
                        [](const std::string& text) {
                            SettingsInput in = default_settings_input();
                            read_settings_text(text, "pickle", in);
                            in.write_output = false;
                            in.chart_mode = ChartMode::None;
                            return Settings(in);
                        }))
        .def(
            "to_toml",
            [](const Settings& s, const py::object& path) {
                const std::string text = s.toml();
                if (path.is_none()) return py::object(py::str(text));
                const std::string name = py::module_::import("os").attr("fspath")(path).cast<std::string>();
                // Written beside its name and renamed into place: whole, never through a link.
                if (const int err = write_file_replacing(name, text, true); err != 0) {
                    errno = err;
                    PyErr_SetFromErrnoWithFilename(PyExc_OSError, name.c_str());
                    throw py::error_already_set();
                }
                return py::object(py::none());
            },
            py::arg("path") = py::none())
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
        .def("replace",
             [](const Settings& s, const py::kwargs& changes) { return Settings(changes, s.as_input()); })
        .def_property_readonly("stable",
                               [](const Settings& s) { return assess_stability(s.settings).stable; })
        .def_property_readonly("stability_ratio",
                               [](const Settings& s) { return assess_stability(s.settings).ratio; });

    py::class_<Result>(m, "_Result")
        .def_property_readonly("columns", &Result::columns)
        // As the JSON summary's "end" (completed, stopped, condition, failed) and "reason".
        .def_property_readonly("end",
                               [](const Result& r) {
                                   const EndReason e = r.run.end;
                                   return std::string(e == EndReason::Completed ? "completed"
                                                      : e == EndReason::Stopped ? "stopped"
                                                      : is_stop_condition(e)    ? "condition"
                                                      : e == EndReason::None    ? "running"
                                                                                : "failed");
                               })
        .def_property_readonly("reason",
                               [](const Result& r) { return std::string(end_reason_text(r.run.end)); })
        .def_property_readonly("output_points", [](const Result& r) { return r.run.output_points; })
        .def_property_readonly("t_end_periods", [](const Result& r) { return r.run.t_periods; })
        .def_property_readonly("t_end_years", [](const Result& r) { return r.run.t_years; })
        .def_property_readonly("energy_error_max", [](const Result& r) { return r.run.energy_error_max; })
        .def_property_readonly("angmom_error_max", [](const Result& r) { return r.run.angmom_error_max; })
        .def_property_readonly("seconds", [](const Result& r) { return r.run.seconds; });

    py::class_<PySimulation>(m, "Simulation")
        .def(py::init<const Settings&>(), py::arg("settings"))
        .def("_run", &PySimulation::run, py::arg("write_files") = py::none(), py::arg("stamp") = py::none())
        .def("_step", &PySimulation::step, py::arg("n") = 1)
        .def("save_checkpoint", &PySimulation::save_checkpoint, py::arg("path"))
        .def_static("_from_checkpoint", &PySimulation::from_checkpoint, py::arg("path"),
                    py::arg("Tmax") = py::none(), py::arg("max_seconds") = py::none())
        .def_property_readonly("settings", &PySimulation::settings)
        .def_property_readonly("state", &PySimulation::state)
        .def_property_readonly("ended", &PySimulation::ended)
        .def_property_readonly("end_reason", &PySimulation::end_reason)
        .def_property_readonly("stamp", &PySimulation::stamp);
}
