"""Orbivex: long-term dynamics of hierarchical triple stars.

    >>> import orbivex
    >>> sim = orbivex.Simulation(orbivex.Settings(inc2=65, Tmax=1000, Ist=100))
    >>> r = sim.run()
    >>> r.e_in.max(), r.end
"""

import os
from concurrent.futures import ThreadPoolExecutor

from ._orbivex import Settings, __version__, columns, methods
from ._orbivex import Simulation as _CoreSimulation

__all__ = ["Settings", "Simulation", "Result", "run_many", "columns", "methods", "__version__"]


class Result:
    """Output points of a run as numpy arrays named like the table's columns
    (t_periods, t_years, a_in, e_in, i_in, ..., i_mut, x1..z3, vx1..vz3, rv1..rv3,
    dE_E, dL_L), with how the run ended."""

    def __init__(self, core):
        self._core = core
        self._columns = core.columns
        self.end = core.end  # "completed", "stopped", "condition" or "failed", as in the JSON
        self.reason = core.reason  # "completed", "inner orbit unbound", "collision M1-M2", ...
        self.output_points = core.output_points
        self.t_end_periods = core.t_end_periods
        self.t_end_years = core.t_end_years
        self.energy_error_max = core.energy_error_max
        self.angmom_error_max = core.angmom_error_max
        self.seconds = core.seconds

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
        names = list(columns) + [name for name in self._columns if name not in columns]
        return pandas.DataFrame({name: self._columns[name] for name in names})


class Simulation:
    """One triple: run() to the end, or step(n) / iteration for streaming."""

    def __init__(self, settings):
        self.settings = settings
        self._core = _CoreSimulation(settings)

    def run(self, write_files=None, stamp=None):
        """Runs to the end of the run and returns a Result. With write_files=folder the
        run's files are written there, byte for byte those of orbivex-cli. The
        interpreter's lock is released while it computes: runs in threads go side by side."""
        return Result(self._core._run(write_files, stamp))

    def save_checkpoint(self, path):
        """Writes a checkpoint of the simulation as it stands: after run(), of the run as
        it ended (with its files' lengths when it wrote files: orbivex-cli --resume
        continues them); after step(), where the steps are."""
        self._core.save_checkpoint(os.fspath(path))

    @classmethod
    def from_checkpoint(cls, path, Tmax=None, max_seconds=None):
        """The simulation a checkpoint holds (of any front end), to go on with run() or
        step(); Tmax (inner periods) and max_seconds may be given anew. run() continues
        the run's files beside the checkpoint when it has files, byte for byte as if the
        run had never stopped."""
        sim = cls.__new__(cls)
        sim._core = _CoreSimulation._from_checkpoint(os.fspath(path), Tmax, max_seconds)
        sim.settings = sim._core.settings
        return sim

    def step(self, n=1):
        """The next n output points (fewer when the run ends) as a Result."""
        return Result(self._core._step(n))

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


def run_many(settings_list, threads=None):
    """Runs many triples in a thread pool; returns their Results in order."""
    with ThreadPoolExecutor(max_workers=threads or os.cpu_count()) as pool:
        return list(pool.map(lambda s: Simulation(s).run(), settings_list))
