// The orbivex Python module: the same core as the programs, numpy arrays out.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <charconv>
#include <cmath>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "output/run_files.h"
#include "output/settings_file.h"
#include "output/table_format.h"
#include "run/run_driver.h"
#include "run/settings_reader.h"
#include "run/stability.h"

namespace py = pybind11;
using namespace orbivex;

namespace {

// Column names of the results: the table's, without their units.
std::vector<std::string> column_names()
{
    std::size_t n = 0;
    const char* const* cols = TableFormat::columns(n);
    std::vector<std::string> names;
    for (std::size_t k = 0; k < n; ++k) {
        std::string c = cols[k];
        names.push_back(c.substr(0, c.find(" [")));
    }
    return names;
}

std::string number_text(const py::handle& v)
{
    if (py::isinstance<py::str>(v)) return v.cast<std::string>();
    if (py::isinstance<py::bool_>(v)) throw py::value_error("a number is needed, not a bool");
    const double d = v.cast<double>();
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
}

// Settings as keyword arguments: the twenty settings and the stop options by their
// short names, gr, table ("csv"/"none"), constants ("convention"/"physical"), method
// (the integration method's name).
struct Settings {
    SettingsInput input = default_settings_input();
    RunSettings settings;

    explicit Settings(const py::kwargs& kw)
    {
        input.write_output = false;
        input.chart_mode = ChartMode::None;
        for (const auto& [key, value] : kw) {
            const std::string k = key.cast<std::string>();
            if (const SettingField* f = setting_by_name(k)) {
                input.text(*f) = number_text(value);
            } else if (const SettingField* o = option_by_name(k)) {
                input.text(*o) = number_text(value);
            } else if (k == "gr") {
                input.general_relativity = value.cast<bool>();
            } else if (k == "table") {
                input.table_csv = value.cast<std::string>() == "csv";
            } else if (k == "method") {
                const std::string name = value.cast<std::string>();
                const MethodInfo* m = method_by_name(name);
                if (m == nullptr) {
                    std::string names;
                    for (const MethodInfo& i : methods())
                        names += (names.empty() ? "" : ", ") + std::string(i.name);
                    throw py::value_error("method: '" + name + "' is not a method (" + names + ")");
                }
                input.method = m->method;
            } else if (k == "constants") {
                const std::string c = value.cast<std::string>();
                if (c != "convention" && c != "physical")
                    throw py::value_error("constants: '" + c + "' is not convention or physical");
                input.constants = c == "physical" ? Constants::Physical : Constants::Convention;
            } else {
                throw py::type_error("Settings() got an unexpected keyword argument '" + k + "'");
            }
        }
        read();
    }
    explicit Settings(const SettingsInput& in) : input(in) { read(); }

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
        if (const SettingField* f = setting_by_name(name)) {
            if (f->count != nullptr) return py::int_(settings.*f->count);
            return py::float_(settings.*f->value);
        }
        if (const SettingField* o = option_by_name(name)) return py::float_(settings.*o->value);
        if (name == "gr") return py::bool_(settings.clight != 0.0);
        if (name == "constants")
            return py::str(settings.constants == Constants::Physical ? "physical" : "convention");
        if (name == "table") return py::str(settings.table_csv ? "csv" : "none");
        if (name == "method") return py::str(method_info(settings.method).name);
        throw py::attribute_error(name);
    }
    std::string repr() const
    {
        std::string r = "orbivex.Settings(";
        bool first = true;
        const RunSettings defaults = Settings(py::kwargs()).settings;
        const auto add = [&](const std::string& s) {
            r += (first ? "" : ", ") + s;
            first = false;
        };
        for (const SettingField* f : settings_by_group()) {
            const double v = setting_value(settings, *f);
            if (v == setting_value(defaults, *f)) continue;
            char buf[32];
            add(std::string(f->name) + "=" + std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr));
        }
        for (const SettingField& f : option_fields()) {
            const double v = setting_value(settings, f);
            if (v == 0.0) continue;
            char buf[32];
            add(std::string(f.name) + "=" + std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr));
        }
        if (settings.clight != 0.0) add("gr=True");
        if (settings.constants == Constants::Physical) add("constants='physical'");
        if (settings.table_csv) add("table='csv'");
        if (settings.method != Method::Leapfrog)
            add(std::string("method='") + method_info(settings.method).name + "'");
        return r + ")";
    }
};

// Collects every output point's table values, without the interpreter's lock.
class Collector : public RunObserver {
public:
    explicit Collector(const RunSettings& s) : format_(s) {}
    void output_point(const OutputPoint& p) override
    {
        const std::size_t at = values.size();
        values.resize(at + kTableColumns);
        format_.values(p.sample, values.data() + at);
    }
    std::vector<double> values;

private:
    TableFormat format_;
};

struct Result {
    std::vector<double> values;
    RunResult run;
    py::dict columns() const
    {
        py::dict d;
        const auto names = column_names();
        const std::size_t rows = values.size() / kTableColumns;
        for (std::size_t c = 0; c < kTableColumns; ++c) {
            py::array_t<double> a(static_cast<py::ssize_t>(rows));
            auto m = a.mutable_unchecked<1>();
            for (std::size_t r = 0; r < rows; ++r)
                m(static_cast<py::ssize_t>(r)) = values[r * kTableColumns + c];
            d[py::str(names[c])] = a;
        }
        return d;
    }
};

class PySimulation {
public:
    explicit PySimulation(const Settings& s) : settings_(s.settings) {}

    // Runs to the end of the run; files (the nine, the record, the table if asked) when
    // write_files names a folder, byte for byte those of orbivex-cli.
    Result run(std::optional<std::string> write_files, std::optional<std::int64_t> stamp)
    {
        RunSettings rs = settings_;
        rs.write_output = write_files.has_value();
        rs.stamp = stamp.value_or(static_cast<std::int64_t>(std::time(nullptr)));
        Result result;
        Collector collect(rs);
        RunFiles files(write_files.value_or("."));
        files.set_run_record(true, "python");
        CompositeObserver all;
        if (rs.write_output) all.add(files);
        all.add(collect);
        {
            py::gil_scoped_release unlocked;
            RunDriver driver;
            try {
                result.run = driver.run(rs, all);
            } catch (const SettingsError& e) {
                py::gil_scoped_acquire locked;
                throw py::value_error(e.what());
            }
        }
        if (result.run.end == EndReason::FileError) throw py::value_error(result.run.error);
        result.values = std::move(collect.values);
        stamp_ = files.stamp();
        return result;
    }

    // The next n output points (fewer if the run ends), for streaming.
    Result step(long long n)
    {
        if (!sim_) sim_.emplace(settings_);
        Result r;
        TableFormat format(settings_);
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
                const std::size_t at = r.values.size();
                r.values.resize(at + kTableColumns);
                format.values(sample, r.values.data() + at);
                if (e != EndReason::None)
                    end_ = e, ended_ = true;
                else if (sim_->time_limit_passed())
                    end_ = EndReason::Completed, ended_ = true;
            }
        }
        r.run.end = ended_ ? end_ : EndReason::None;
        return r;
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

private:
    RunSettings settings_;
    std::optional<Simulation> sim_;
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

    py::class_<Settings>(m, "Settings")
        .def(py::init<const py::kwargs&>())
        .def("__getattr__", &Settings::get)
        .def("__repr__", &Settings::repr)
        .def("to_toml", [](const Settings& s) { return settings_file_text(s.settings); })
        .def_static(
            "from_toml",
            [](const std::string& text) {
                SettingsInput in = default_settings_input();
                try {
                    read_settings_text(text, "settings", in);
                } catch (const SettingsError& e) {
                    throw py::value_error(e.what());
                }
                return Settings(in);
            },
            py::arg("text"))
        .def_property_readonly("stable",
                               [](const Settings& s) { return assess_stability(s.settings).stable; })
        .def_property_readonly("stability_ratio",
                               [](const Settings& s) { return assess_stability(s.settings).ratio; });

    py::class_<Result>(m, "_Result")
        .def_property_readonly("columns", &Result::columns)
        .def_property_readonly("end", [](const Result& r) { return std::string(end_reason_text(r.run.end)); })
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
        .def_property_readonly("state", &PySimulation::state)
        .def_property_readonly("ended", &PySimulation::ended)
        .def_property_readonly("end_reason", &PySimulation::end_reason)
        .def_property_readonly("stamp", &PySimulation::stamp);
}
