"""Orbivex: long-term dynamics of hierarchical triple stars.

    >>> import orbivex
    >>> sim = orbivex.Simulation(orbivex.Settings(inc2=65, Tmax=1000, Ist=100))
    >>> r = sim.run()
    >>> r.e_in.max(), r.end
"""

import inspect
import os
import sys
import types
import warnings

import numpy as np

from . import _orbivex
from ._orbivex import Settings, __version__, cite, columns, methods
from ._orbivex import Simulation as _CoreSimulation

__all__ = [
    "Settings",
    "Simulation",
    "Result",
    "run_many",
    "read_run",
    "cite",
    "columns",
    "methods",
    "OutputSizeWarning",
    "LargeErrorWarning",
    "__version__",
]

# Output points a run may keep in memory before it warns (40 numbers, 320 bytes each).
WARN_OUTPUT_POINTS = 10_000_000


class OutputSizeWarning(ResourceWarning):
    """A run would keep more output points in memory than is likely meant."""


# Shown once per place, unlike other ResourceWarnings, which Python hides by default.
warnings.filterwarnings("default", category=OutputSizeWarning)


class LargeErrorWarning(RuntimeWarning):
    """A run's largest relative energy or angular-momentum error passed its warn_error
    (1e-6 unless set; 0 turns it off): more steps (NS), a higher-order method or an
    accuracy reduce it. The text is also in Result.warnings."""

_TYPES = {"int": int, "float": float, "bool": bool, "str": str}


def _settings_signature():
    """Settings(**fields) as a signature of keyword-only parameters, one per setting of
    the schema (with its default), so that inspect.signature and editors show them."""
    params = [
        inspect.Parameter(f["name"], inspect.Parameter.KEYWORD_ONLY, default=f["default"],
                          annotation=_TYPES[f["type"]])
        for f in _orbivex._schema()
    ]
    params.append(inspect.Parameter("output", inspect.Parameter.KEYWORD_ONLY, default=True, annotation=bool))
    return inspect.Signature(params)


Settings.__signature__ = _settings_signature()


class Result:
    """Output points of a run as numpy arrays named like the table's columns
    (t_periods, t_years, a_in, e_in, i_in, ..., i_mut, x1..z3, vx1..vz3, rv1..rv3,
    dE_E, dL_L), with how the run ended (end, reason) and its summary. A summary-only
    run (Settings(output=False) or run(keep=False)) has empty arrays."""

    def __init__(self, core, settings=None):
        self._core = core
        self._columns = core.columns
        self.end = core.end  # "completed", "stopped", "condition" or "failed", as in the JSON
        self.reason = core.reason  # "completed", "inner orbit unbound", "collision M1-M2", ...
        self.output_points = core.output_points
        self.t_end_periods = core.t_end_periods
        self.t_end_years = core.t_end_years
        self.energy_error_max = core.energy_error_max
        self.angmom_error_max = core.angmom_error_max
        # With relativity: largest error of the conserved post-Newtonian energy (None without,
        # and None with tides, whose energy and dissipation have no post-Newtonian balance)
        self.pn_energy_error_max = core.pn_energy_error_max
        self.seconds = core.seconds
        self.settings = settings
        # What went wrong without ending the run ("large error: ...", a checkpoint not written).
        self.warnings = list(core.warnings)
        # The inner orbit at every pericentre passage, whatever the output sampling: the
        # largest e_in with its time (years), the smallest pericentre distance (AU) with its
        # time, the mutual inclination's range (degrees); None before the first passage.
        for name, value in core.pericentres.items():
            setattr(self, name, value)
        self.kozai_time_years = core.kozai_time_years  # quadrupole Kozai-Lidov time (Antognini 2015)
        # The method and NS that ran; with Settings(accuracy=E), chosen for E, with the
        # largest error predicted (else None).
        self.method = core.method
        self.NS = core.NS
        self.accuracy = core.accuracy
        self.predicted_error = core.predicted_error
        # With an accuracy: whether every output point kept it, and the calibration's cost.
        self.accuracy_met = core.accuracy_met
        self.calibration_seconds = core.calibration_seconds

    def __getattr__(self, name):
        try:
            return self.__dict__["_columns"][name]
        except KeyError:
            raise AttributeError(name) from None

    def __len__(self):
        return len(self._columns["t_periods"])

    def __repr__(self):
        return f"<orbivex.Result {len(self)} output points, end {self.end!r}>"

    def to_pandas(self):
        """The columns as a pandas DataFrame (pandas must be installed)."""
        import pandas

        # The table's columns in order, then the spins' of a run with tides.
        names = [name for name in columns if name in self._columns]
        names += [name for name in self._columns if name not in columns]
        return pandas.DataFrame({name: self._columns[name] for name in names})


def _finish(core, settings):
    """A Result of a core result; the exception Ctrl-C raised, with the Result so far as
    its .result, when the run was interrupted."""
    result = Result(core, settings)
    for text in result.warnings:
        if text.startswith("large error"):
            warnings.warn(text, LargeErrorWarning, stacklevel=3)
    if core.interrupted:
        exc = core.exception
        try:
            exc.result = result
        except AttributeError:
            pass
        raise exc
    return result


def _warn_output_size(settings, stacklevel=3):
    points = _orbivex._estimated_output_points(settings)
    if points > WARN_OUTPUT_POINTS:
        warnings.warn(
            f"this run keeps about {points:.3g} output points in memory (about {points * 320 / 1e9:.3g} GB): "
            f"Settings(Ist=N) keeps every N-th step only (now Ist={settings.Ist}), and run(keep=False) or "
            "Settings(output=False) keeps only the summary",
            OutputSizeWarning,
            stacklevel=stacklevel,
        )


class Simulation:
    """One triple: run() to the end, or step(n) / iteration for streaming. Ctrl-C stops
    either within a fraction of a second: KeyboardInterrupt, with the output points so
    far as its .result (files written are closed with whole rows)."""

    def __init__(self, settings):
        self.settings = settings
        # The orbit-averaged mode has its own engine: run() only (no steps, no files:
        # orbivex-cli --mode secular writes them).
        self._secular = settings.mode == "secular"
        self._core = None if self._secular else _CoreSimulation(settings)

    def _run_secular(self, write_files, keep):
        if write_files is not None:
            raise ValueError("mode 'secular': files are written by orbivex-cli --mode secular, not by run()")
        d = _orbivex._run_secular(self.settings)
        t = d["t_years"]
        p_in = (self.settings.ax1 ** 3 / (self.settings.M1 + self.settings.M2)) ** 0.5
        cols = d["columns"]
        cols["t_periods"] = cols["t_years"] / p_in
        if not keep:
            cols = {name: np.zeros(0) for name in cols}
        core = types.SimpleNamespace(
            columns=cols, end=d["end"], reason=d["reason"], output_points=d["output_points"],
            t_end_periods=t / p_in, t_end_years=t, energy_error_max=None, angmom_error_max=None,
            pn_energy_error_max=None, seconds=d["seconds"], warnings=[],
            # Over the output points: an averaged run has no pericentre passages.
            pericentres={"e_in_max": d["e_in_max"], "t_e_in_max_years": d["t_e_in_max_years"],
                         "r_in_min": None, "t_r_in_min_years": None,
                         "i_mut_min": d["i_mut_min"], "i_mut_max": d["i_mut_max"]},
            kozai_time_years=d["kozai_time_years"], method="secular", NS=None, accuracy=None,
            predicted_error=None, accuracy_met=None, calibration_seconds=0.0, interrupted=False)
        result = Result(core, self.settings)
        result.rhs_evaluations = d["rhs_evaluations"]
        return result

    def run(self, write_files=None, stamp=None, keep=None):
        """Runs to the end of the run and returns a Result. With write_files=folder the
        run's files are written there (the folder made when missing), byte for byte
        those of orbivex-cli. keep=False (or Settings(output=False)) keeps no output
        points, only the summary. The interpreter's lock is released while it computes:
        runs in threads go side by side. In the orbit-averaged mode (Settings(mode=
        "secular")) the Result's columns are those of its table (t_years, a_in, e_in, ...,
        i_mut, P_spin1, ..., averaging_ratio): positions, velocities and the energy error
        do not exist there."""
        if keep is None:
            keep = self.settings.output
        if self._secular:
            return self._run_secular(write_files, keep)
        if keep is None:
            keep = self.settings.output
        if keep:
            _warn_output_size(self.settings)
        folder = None if write_files is None else os.fspath(write_files)
        return _finish(self._core._run(folder, stamp, bool(keep)), self.settings)

    def __getattribute__(self, name):
        # What only the direct engine has (steps, state, checkpoints): said by name.
        if name in ("save_checkpoint", "step", "state", "ended", "end_reason", "stamp", "__iter__") and \
                object.__getattribute__(self, "__dict__").get("_secular"):
            raise AttributeError(f"Simulation.{name}: the orbit-averaged mode (mode 'secular') runs only with run()")
        return object.__getattribute__(self, name)

    def save_checkpoint(self, path, overwrite=False):
        """Writes a checkpoint of the simulation as it stands: after run(), of the run as
        it ended (with its files' lengths when it wrote files: orbivex-cli --resume
        continues them); after step(), where the steps are. An existing file is replaced
        only when it is a checkpoint (or with overwrite=True), never a link, folder,
        FIFO or device."""
        self._core.save_checkpoint(os.fspath(path), bool(overwrite))

    @classmethod
    def from_checkpoint(cls, path, Tmax=None, max_seconds=None):
        """The simulation a checkpoint holds (of any front end), to go on with run() or
        step(); Tmax (inner periods) and max_seconds may be given anew. run() continues
        the run's files beside the checkpoint when it has files, byte for byte as if the
        run had never stopped."""
        sim = cls.__new__(cls)
        sim._secular = False
        sim._core = _CoreSimulation._from_checkpoint(os.fspath(path), Tmax, max_seconds)
        sim.settings = sim._core.settings
        return sim

    def step(self, n=1):
        """The next n output points (fewer when the run ends) as a Result."""
        return _finish(self._core._step(n), self.settings)

    def __iter__(self):
        while not self._core.ended:
            r = self.step(1)
            if len(r):
                yield {name: r._columns[name][0] for name in columns}

    @property
    def state(self):
        return self._core.state

    @property
    def ended(self):
        return self._core.ended

    @property
    def end_reason(self):
        return self._core.end_reason

    @property
    def stamp(self):
        return self._core.stamp

    @property
    def kozai_time_years(self):
        """The triple's quadrupole Kozai-Lidov time in years (Antognini 2015, eq. 1)."""
        return self._core.kozai_time_years


def _typed_column(values, kind):
    """One column of the results table from its fields as text (None or "" when not known)."""
    if kind == "str":
        return np.array([v if v is not None else "" for v in values], dtype=object)
    if kind == "bool":
        return np.array([v == "true" for v in values], dtype=bool)
    if kind == "int":
        return np.array([int(v) if v and v != "nan" else -1 for v in values], dtype=np.int64)
    return np.array([float(v) if v else np.nan for v in values], dtype=np.float64)


def _table(rows):
    """The results table of the rows given: a pandas DataFrame, or a numpy structured
    array when pandas is not installed."""
    column_types = _orbivex._batch_columns()
    cols = {name: _typed_column([r[k] for r in rows], kind) for k, (name, kind) in enumerate(column_types)}
    try:
        import pandas
    except ImportError:
        table = np.zeros(len(rows), dtype=[(name, cols[name].dtype) for name, _ in column_types])
        for name, _ in column_types:
            table[name] = cols[name]
        return table
    return pandas.DataFrame(cols)


def _progress_bar(progress, total):
    """A callable progress(done) for run_many, and what closes it."""
    if progress is None:
        progress = sys.stderr is not None and sys.stderr.isatty()
    if not progress:
        return None, lambda: None
    try:
        from tqdm import tqdm
    except ImportError:
        warnings.warn("progress=True needs tqdm (Debian: python3-tqdm); running without a bar", stacklevel=3)
        return None, lambda: None
    bar = tqdm(total=total, unit="triple")

    def update(done):
        bar.update(done - bar.n)

    return update, bar.close


def run_many(settings_list, workers=None, progress=None, return_results=False, threads=None):
    """Runs many triples, `workers` at a time (threads; default: one per core; more than
    the hardware threads is warned about and capped to them), and
    returns their results table, one row per triple in order: a pandas DataFrame (a
    numpy structured array without pandas) with the columns of orbivex-cli batch's
    results table (id, every input, end, reason, times, ranges, largest errors,
    seconds). An item that is a dict is taken as Settings(**item); one that cannot be,
    or a triple that cannot run, is a row with end "failed" and why in reason.

    return_results=True returns (table, results) with each triple's full Result (None
    for one that failed to start). progress=True shows a tqdm bar (None: on a terminal).
    Ctrl-C stops the runs: KeyboardInterrupt, with the table of the triples finished as
    its .result. `threads` is the old name of `workers`."""
    if threads is not None:
        if workers is not None:
            raise TypeError("run_many: give workers only (threads is its old name)")
        warnings.warn(
            "run_many(threads=N) is now run_many(workers=N), which returns the results table; "
            "threads= still returns the list of Results",
            DeprecationWarning,
            stacklevel=2,
        )
        return run_many(settings_list, workers=threads, progress=progress, return_results=True)[1]
    items = []
    settings = []
    for item in settings_list:
        if isinstance(item, dict):
            try:
                item = Settings(**item)
            except (TypeError, ValueError) as e:
                item = f"refused: {e}"
        elif not isinstance(item, Settings):
            item = f"refused: not Settings: {item!r}"
        items.append(item)
        settings.append(item if isinstance(item, Settings) else None)
    workers = int(workers or 0)
    # More threads than the machine runs at once only cost memory (and, by the
    # thousand, may not start at all).
    hardware = os.cpu_count() or 1
    if workers > hardware:
        warnings.warn(
            f"run_many: workers={workers} is more than the {hardware} hardware threads; "
            f"running {hardware} at a time",
            RuntimeWarning,
            stacklevel=2,
        )
        workers = hardware
    update, close = _progress_bar(progress, len(items))
    try:
        rows, cores, error = _orbivex._run_many(items, workers, bool(return_results), update)
    finally:
        close()
    table = _table([r for r in rows if r is not None])
    if error is not None:
        try:
            error.result = table
        except AttributeError:
            pass
        raise error
    if not return_results:
        return table
    results = [None if c is None else Result(c, s) for c, s in zip(cores, settings)]
    return table, results


def _record_damage(text):
    """Why a run record's text is not one its writer left (empty, or cut by a kill while
    an older version wrote it in place), or None; the test the run files' reader makes."""
    if not text:
        return "it is empty"
    if not text.startswith("# Orbivex settings:"):
        return "it does not begin as a run record"
    if not text.endswith("\n"):
        return "it is cut (its last line is not whole)"
    record = text.find("\n[record]\n")
    if record < 0 or text.find("\nstamp = ", record) < 0:
        return "it is cut (no whole [record] section)"
    result = text.find("\n[result]\n", record)
    if result >= 0 and any(text.find(key, result) < 0 for key in ('\nreason = "', "\noutput_points = ",
                                                                   "\nseconds = ")):
        return "it is cut (no whole [result] section)"
    return None


def _read_record(path):
    """The sections of a run record and its settings. A record that is missing, damaged
    or unreadable is refused: its settings would silently be the defaults."""
    import stat
    import tomllib

    hint = "read_run(..., rows_only=True) reads the row files alone"
    try:
        info = os.stat(path)
    except FileNotFoundError:
        raise FileNotFoundError(2, f"no run record of this run ({hint})", path) from None
    problem = None
    if not stat.S_ISREG(info.st_mode):
        problem = "it is not a regular file"
    elif info.st_size > 1 << 20:
        problem = "it is larger than 1 MB"
    else:
        with open(path, "rb") as f:
            raw = f.read()
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:
            problem = "it is not UTF-8 text"
        else:
            problem = _record_damage(text)
    if problem is None:
        try:
            return tomllib.loads(text), Settings.from_toml(text)
        except (tomllib.TOMLDecodeError, ValueError) as e:
            problem = f"it cannot be read ({e})"
    raise ValueError(f"{path}: {problem}: not a whole run record, so the run's settings are unknown; {hint}")


def _writer_holds_lock(stamp, folder):
    """Whether a process still writes the run: its writer lock (on the first byte of the
    input echo <stamp>_inputdata.txt) is held. Linux only; False where unknown."""
    if not sys.platform.startswith("linux"):
        return False
    import fcntl
    import struct

    try:
        fd = os.open(os.path.join(folder, f"{stamp}_inputdata.txt"), os.O_RDONLY | os.O_NONBLOCK)
    except OSError:
        return False
    try:
        # struct flock: l_type, l_whence, l_start, l_len, l_pid (and padding).
        query = struct.pack("hhqqi4x", fcntl.F_RDLCK, os.SEEK_SET, 0, 1, 0)
        answer = fcntl.fcntl(fd, fcntl.F_GETLK, query)
        return struct.unpack("hhqqi4x", answer)[0] != fcntl.F_UNLCK
    except OSError:
        return False
    finally:
        os.close(fd)


def _row_file(path, skip=0, delimiter=None):
    """The whole rows of a row file after `skip` lines (none for an empty one): a run
    killed in the middle of a write may leave a last line without its end."""
    import io

    with open(path, "rb") as f:
        data = f.read()
    data = data[: data.rfind(b"\n") + 1]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)  # "input contained no data"
        return np.loadtxt(io.BytesIO(data), delimiter=delimiter, skiprows=skip, ndmin=2, encoding="utf-8")


def _classic_columns(stamp, folder, settings):
    """The columns the classic row files hold (9 decimals); the others are NaN. Without
    settings the bodies' positions and velocities are NaN too: the files hold them about
    the inner pair's centre of mass, and the barycentre needs the masses."""
    taei = _row_file(os.path.join(folder, f"{stamp}_taei.txt"))
    coor = _row_file(os.path.join(folder, f"{stamp}_coor.txt"))
    err = _row_file(os.path.join(folder, f"{stamp}_errorout.txt"))
    # A run killed between the files' writes of one output point: its whole points only.
    n = min(len(taei), len(coor), len(err))
    taei, coor, err = taei[:n], coor[:n], err[:n]
    cols = {name: np.full(n, np.nan) for name in columns}
    if n == 0:
        return cols
    cols["t_periods"] = taei[:, 0]
    cols["t_years"] = taei[:, 1] * 1e6
    for k, name in enumerate(("a_in", "e_in", "i_in", "a_out", "e_out", "i_out", "i_mut", "peri_in")):
        cols[name] = taei[:, 2 + k]
    cols["dE_E"] = err[:, 1]
    if settings is None:
        return cols
    # Body positions and velocities about the inner pair's centre of mass; the table's
    # are barycentric, the barycentre m3/M123 of the way towards M3.
    f3 = settings.M3 / (settings.M1 + settings.M2 + settings.M3)
    for part, first in (("", 2), ("v", 11)):
        for b in range(3):
            for j, axis in enumerate("xyz"):
                cols[f"{part}{axis}{b + 1}"] = coor[:, first + 3 * b + j] - f3 * coor[:, first + 6 + j]
    for b in range(3):
        cols[f"rv{b + 1}"] = cols[f"vz{b + 1}"]
    return cols


# The run record's [result] keys of the inner orbit at its pericentre passages.
_PERICENTRE_KEYS = ("pericentre_passages", "e_in_max_peri", "t_e_in_max_peri_years", "r_in_min_au",
                    "t_r_in_min_years", "i_mut_min_peri", "i_mut_max_peri")

def read_run(stamp, dir=".", rows_only=False):
    """The Result of a run another front end (orbivex-cli, the desktop program, Python)
    wrote into `dir`: its settings from the run record <stamp>_run.toml, its output
    points from <stamp>_table.csv when the run wrote one (every column, every digit),
    else from the classic row files (<stamp>_taei.txt, _coor.txt, _errorout.txt: the
    columns they hold, to their 9 decimals; the others NaN).

    A record without its [result] (written last, when the run ends) is of a run that was
    killed: end "killed", or "running" while its process still writes it. A missing,
    empty or cut record is refused (FileNotFoundError, ValueError): rows_only=True then
    reads the row files alone, with no settings (Result.settings None, end "unknown",
    and from the classic files no positions or velocities, which need the masses)."""
    folder = os.fspath(dir)
    record = os.path.join(folder, f"{stamp}_run.toml")
    sections, settings = ({}, None) if rows_only else _read_record(record)
    table = os.path.join(folder, f"{stamp}_table.csv")
    if os.path.exists(table):
        with open(table, encoding="utf-8") as f:
            # Comment lines, then the header line of column names.
            skip = 1
            while f.readline().startswith("#"):
                skip += 1
        data = _row_file(table, skip, ",")
        cols = {name: data[:, k].copy() if len(data) else np.zeros(0) for k, name in enumerate(columns)}
    else:
        cols = _classic_columns(stamp, folder, settings)
    n = len(cols["t_periods"])
    summary = sections.get("result", {})
    if rows_only:
        end = reason = "unknown"
    elif "reason" in summary:
        reason = summary["reason"]
        end = _orbivex._end_word(reason)  # the word the run itself gave
    elif _writer_holds_lock(stamp, folder):
        end, reason = "running", "running (its process still writes it: no [result] yet)"
    else:
        end, reason = "killed", "killed (the run record has no [result]: the run did not reach its end)"
    about = sections.get("record", {})
    core = types.SimpleNamespace(
        columns=cols,
        end=end,
        reason=reason,
        output_points=summary.get("output_points", n),
        t_end_periods=summary.get("t_periods", cols["t_periods"][-1] if n else 0.0),
        t_end_years=summary.get("t_years", cols["t_years"][-1] if n else 0.0),
        energy_error_max=summary.get("energy_error_max", float(np.max(np.abs(cols["dE_E"]))) if n else 0.0),
        angmom_error_max=summary.get("angmom_error_max", np.nan),
        pn_energy_error_max=summary.get("pn_energy_error_max"),
        seconds=summary.get("seconds", np.nan),
        kozai_time_years=None if settings is None else settings.kozai_time_years,
        method=None if settings is None else settings.method,
        NS=None if settings is None else settings.NS,
        accuracy=about.get("accuracy"),
        predicted_error=about.get("predicted_error"),
        warnings=[],
        pericentres={name: summary.get(name) for name in _PERICENTRE_KEYS},
        # (The record does not hold the calibration's time.)
        accuracy_met=summary.get("accuracy_met"),
        calibration_seconds=None,
    )
    return Result(core, settings)
