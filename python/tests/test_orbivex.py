"""The Python module against the programs and against physics."""

import os
import re
import subprocess
import sys
import tempfile
import threading

import compile_options
import numpy as np
import pytest

import orbivex


def test_settings_defaults_validation_and_round_trip():
    s = orbivex.Settings()
    assert s.NS == 1000 and s.Tmax == 3.0 and s.ecc1 == 0.94 and s.gr is False
    t = orbivex.Settings(ax1=13.123456789, gr=True, radius1=1.5, constants="physical")
    assert repr(t) == "orbivex.Settings(ax1=13.123456789, radius1=1.5, gr=True, constants='physical')"
    back = orbivex.Settings.from_toml(t.to_toml())
    assert back.to_toml() == t.to_toml() and back.ax1 == 13.123456789
    with pytest.raises(ValueError, match=r"ecc1: Inner eccentricity \(ecc1\) must be at least 0 and below 1, not '1'"):
        orbivex.Settings(ecc1=1)
    with pytest.raises(ValueError, match="M1: '2,5' is not a valid floating point value"):
        orbivex.Settings(M1="2,5")
    with pytest.raises(TypeError):
        orbivex.Settings(Mass=3)


def test_run_gives_named_arrays_and_the_end():
    r = orbivex.Simulation(orbivex.Settings(Tmax=3)).run()
    assert r.end == "completed"
    assert len(r) == r.output_points == 3621
    for name in ("t_periods", "e_in", "e_out", "i_mut", "dE_E", "dL_L", "rv3"):
        assert isinstance(getattr(r, name), np.ndarray)
    assert r.t_periods[-1] >= 3.0
    assert np.all(np.abs(r.dE_E) < 1e-9)
    # Barycentric momentum of the bodies vanishes.
    p = 12 * r.vx1 + 8 * r.vx2 + 3 * r.vx3
    assert np.max(np.abs(p)) < 1e-12 * np.max(np.abs(12 * r.vx1))
    df = r.to_pandas()
    assert list(df.columns) == list(orbivex.columns) and len(df) == 3621


def test_tides_give_spin_arrays_and_refuse_a_body_without_radius():
    # A hot Jupiter whose spin starts pseudo-synchronous: at e = 0.2, Hut's
    # f2 / ((1 - e^2)^(3/2) f5) = 1.3091 / (0.94^1.5 * 1.1206) = 1.2819 times the mean
    # motion n0 = sqrt(1.001 / 0.05^3) per 1/k days.
    s = orbivex.Settings(M1=1, M2=0.001, M3=1e-9, ax1=0.05, ecc1=0.2, ax2=50, ecc2=0, Tmax=5, Ist=100,
                         radius2=0.1, k2_2=0.3, rg2_2=0.25, Q2=1e5, obliq2=10)
    r = orbivex.Simulation(s).run()
    assert r.end == "completed"
    e2 = 0.04
    ratio = (1 + 7.5 * e2 + 5.625 * e2**2 + 0.3125 * e2**3) / ((1 - e2) ** 1.5 * (1 + 3 * e2 + 0.375 * e2**2))
    period = 2 * np.pi / (ratio * np.sqrt(1.001 / 0.05**3) * 0.01720209895)
    assert abs(r.P_spin2[0] / period - 1) < 1e-3
    assert np.all(np.abs(r.obliq2 - 10) < 1) and np.all(r.P_spin1 > 0)
    assert np.max(r.dL_L) < 1e-12
    assert list(r.to_pandas().columns)[-4:] == ["P_spin1", "P_spin2", "obliq1", "obliq2"]
    assert "P_spin1" not in orbivex.Simulation(orbivex.Settings(Tmax=0.01)).run().to_pandas().columns
    with pytest.raises(ValueError, match=r"Love number of M1 \(k2_1\) = 0.1 needs Radius of M1 \(radius1\)"):
        orbivex.Simulation(orbivex.Settings(k2_1=0.1, rg2_1=0.1)).run()


def test_files_are_those_of_the_command_line():
    cli = os.environ.get("ORBIVEX_CLI")
    if not cli:
        pytest.skip("ORBIVEX_CLI not set")
    with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
        orbivex.Simulation(orbivex.Settings(Tmax=2, gr=True)).run(write_files=a, stamp=7)
        subprocess.run([cli, "--Tmax", "2", "--gr", "--stamp", "7", "--dir", b, "-q"], check=True)
        for f in ("_coor.txt", "_taei.txt", "_errorout.txt", "_inputdata.txt", "_gnuplotdata_ecce.plt"):
            assert open(os.path.join(a, "7" + f), "rb").read() == open(os.path.join(b, "7" + f), "rb").read(), f


def test_module_compiles_the_core_as_the_programs_do():
    commands = os.environ.get("ORBIVEX_COMPILE_COMMANDS")
    if not commands:
        pytest.skip("ORBIVEX_COMPILE_COMMANDS not set")
    checkout = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    programs, module = compile_options.from_compile_commands(commands, checkout)
    assert "src/integrator/kepler_elements.cpp" in programs
    assert compile_options.differences(programs, module) == []


def test_steps_stream_the_same_points_as_a_run():
    s = orbivex.Settings(Tmax=0.5, Ist=10)
    whole = orbivex.Simulation(s).run()
    sim = orbivex.Simulation(s)
    first = sim.step(5)
    rest = list(sim)
    assert sim.ended and sim.end_reason == "completed"
    e_in = np.concatenate([first.e_in, [p["e_in"] for p in rest]])
    assert np.array_equal(e_in, whole.e_in)
    assert sim.state["t_periods"] >= 0.5


def test_threads_run_side_by_side_with_the_same_results():
    settings = [orbivex.Settings(inc2=60 + k, Tmax=20, Ist=100) for k in range(4)]
    alone = [orbivex.Simulation(s).run().e_in for s in settings]
    table, together = orbivex.run_many(settings, workers=4, return_results=True)
    for a, t in zip(alone, together):
        assert np.array_equal(a, t.e_in)
    assert list(table["e_in_max"]) == [a.max() for a in alone]
    # The old keyword still gives the list of Results.
    with pytest.warns(DeprecationWarning, match="workers"):
        old = orbivex.run_many(settings[:1], threads=2)
    assert np.array_equal(old[0].e_in, alone[0])


# Each case is the first thing a fresh interpreter does after importing orbivex, before
# numpy is imported by anything else: results are then finished in several threads at
# once, which is when the first arrays are made.
FIRST_CALLS_IN_THREADS = {
    "run_many, 4 workers": "orbivex.run_many(settings, workers=4, return_results=True)",
    "run_many, 8 workers": "orbivex.run_many(settings, workers=8, return_results=True)",
    "steps in 8 threads": """
threads = [threading.Thread(target=lambda s=s: orbivex.Simulation(s).step(5)) for s in settings]
for t in threads: t.start()
for t in threads: t.join()
""",
}


@pytest.mark.parametrize("first_call", FIRST_CALLS_IN_THREADS.values(), ids=FIRST_CALLS_IN_THREADS.keys())
def test_threads_in_a_fresh_interpreter_do_not_hang(first_call):
    script = (
        "import threading\n"
        "import orbivex\n"
        "settings = [orbivex.Settings(inc2=60 + k, Tmax=0.2, Ist=10) for k in range(8)]\n"
        + first_call
    )
    for attempt in range(20):
        try:
            done = subprocess.run([sys.executable, "-c", script], timeout=60, capture_output=True, text=True)
        except subprocess.TimeoutExpired:
            pytest.fail(f"attempt {attempt + 1} still running after 60 s")
        assert done.returncode == 0, f"attempt {attempt + 1}: {done.stderr}"


def test_stop_conditions_and_breakdowns_end_runs():
    r = orbivex.Simulation(orbivex.Settings(M1=1, M2=1, M3=1, ax1=1, ecc1=0.1, ax2=2.5, ecc2=0.3, inc1=0,
                                            inc2=30, Tmax=100)).run()
    assert r.end == "failed" and r.reason == "inner orbit unbound"
    assert orbivex.Settings(ax2=5).stable is False


def test_methods_are_named_settings_and_keep_the_energy():
    assert orbivex.methods[0] == "leapfrog" and set(orbivex.methods) >= {"sbab3c", "sbab4c"}
    s = orbivex.Settings(method="sbab4c", NS=64, Tmax=20)
    assert s.method == "sbab4c" and repr(s) == "orbivex.Settings(NS=64, Tmax=20, method='sbab4c')"
    assert orbivex.Settings.from_toml(s.to_toml()).method == "sbab4c"
    assert orbivex.Settings().method == "leapfrog"
    with pytest.raises(ValueError, match=r"method: 'rk4' is not a method \(leapfrog, sbab3c, sbab4c, aba1064, whck\)"):
        orbivex.Settings(method="rk4")
    # At 64 steps per period the splitting keeps the energy far better than the leapfrog.
    fine = np.abs(orbivex.Simulation(s).run().dE_E).max()
    plain = np.abs(orbivex.Simulation(orbivex.Settings(NS=64, Tmax=20)).run().dE_E).max()
    assert fine < 1e-9 < plain


BAD_VALUES = {
    "a flag given a word": (dict(gr="maybe"), r"gr: 'maybe' is not true or false"),
    "a flag given a float": (dict(gr=0.5), r"gr: True or False is needed, not 0.5"),
    "a choice misspelt": (dict(table="cvs"), r"table: 'cvs' is not csv or none"),
    "a choice given a number": (dict(method=3), r"method: a name is needed \(leapfrog, sbab3c, sbab4c, aba1064, whck\), not 3"),
    "constants misspelt": (dict(constants="iau"), r"constants: 'iau' is not convention or physical"),
    "a number given a bool": (dict(NS=True), r"NS: a number is needed, not a bool"),
    "a number given a list": (dict(M1=[1]), r"M1: a number is needed, not \[1\]"),
    "a count out of range": (dict(Ist=0), r"Ist: Output after every \.\.\. steps \(Ist\) must be at least 1, not '0'"),
    "a stop option below 0": (dict(radius1=-1), r"radius1: Radius of M1 \(radius1\) must be at least 0"),
}


@pytest.mark.parametrize("kwargs, message", BAD_VALUES.values(), ids=BAD_VALUES.keys())
def test_every_bad_value_of_every_kind_is_a_value_error_naming_the_field(kwargs, message):
    with pytest.raises(ValueError, match=message):
        orbivex.Settings(**kwargs)


def test_settings_read_every_kind_as_the_programs_do_and_pickle():
    import pickle

    s = orbivex.Settings(gr="false", table="csv", constants="physical", NS=np.int64(500), inc1=np.float32(0.5))
    assert s.gr is False and s.table == "csv" and s.NS == 500 and s.inc1 == 0.5
    assert orbivex.Settings(gr=np.bool_(True)).gr is True and orbivex.Settings(gr=1).gr is True
    assert s == orbivex.Settings.from_toml(s.to_toml()) and s != orbivex.Settings()
    assert pickle.loads(pickle.dumps(s)) == s
    assert "ecc1: inner eccentricity, 0 <= e < 1 (default 0.94)" in orbivex.Settings.__doc__


def _same_files(a, b, stamp="1"):
    for f in ("_coor.txt", "_taei.txt", "_errorout.txt", "_inputdata.txt"):
        assert open(os.path.join(a, stamp + f), "rb").read() == open(os.path.join(b, stamp + f), "rb").read(), f


def test_checkpoints_resume_across_front_ends_byte_for_byte():
    cli = os.environ.get("ORBIVEX_CLI")
    if not cli:
        pytest.skip("ORBIVEX_CLI not set")
    flags = ["--Ist", "10", "--stamp", "1", "-q"]
    with tempfile.TemporaryDirectory() as whole, tempfile.TemporaryDirectory() as py_first, \
            tempfile.TemporaryDirectory() as cli_first:
        subprocess.run([cli, "--Tmax", "40", "--dir", whole] + flags, check=True)
        # Python runs the first half and checkpoints; the command line goes on.
        sim = orbivex.Simulation(orbivex.Settings(Tmax=20, Ist=10))
        sim.run(write_files=py_first, stamp=1)
        sim.save_checkpoint(os.path.join(py_first, "1_checkpoint.bin"))
        subprocess.run([cli, "--resume", "1", "--dir", py_first, "--Tmax", "40", "-q"], check=True)
        _same_files(whole, py_first)
        # The command line runs the first half; Python goes on.
        subprocess.run([cli, "--Tmax", "20", "--dir", cli_first, "--checkpoint-every", "0"] + flags, check=True)
        rest = orbivex.Simulation.from_checkpoint(os.path.join(cli_first, "1_checkpoint.bin"), Tmax=40).run()
        assert rest.end == "completed" and rest.t_end_periods >= 40
        _same_files(whole, cli_first)


def test_steps_checkpointed_and_continued_give_the_same_points():
    s = orbivex.Settings(Tmax=2, Ist=10, method="sbab4c", NS=64)
    whole = orbivex.Simulation(s).run()
    first = orbivex.Simulation(s)
    head = first.step(10)
    with tempfile.TemporaryDirectory() as d:
        first.save_checkpoint(os.path.join(d, "c.bin"))
        rest = orbivex.Simulation.from_checkpoint(os.path.join(d, "c.bin")).step(10**6)
        with open(os.path.join(d, "c.bin"), "r+b") as f:
            f.seek(40)
            f.write(b"\xff")
        with pytest.raises(ValueError, match="checksum mismatch"):
            orbivex.Simulation.from_checkpoint(os.path.join(d, "c.bin"))
    assert len(head) == 10 and np.array_equal(np.concatenate([head.e_in, rest.e_in]), whole.e_in)
    # A checkpoint of a run that reached its length takes no more steps.
    with tempfile.TemporaryDirectory() as d:
        orbivex.Simulation(s).run()
        done = orbivex.Simulation(s)
        done.run()
        done.save_checkpoint(os.path.join(d, "done.bin"))
        again = orbivex.Simulation.from_checkpoint(os.path.join(d, "done.bin"))
        assert again.ended and len(again.step(5)) == 0


def test_settings_replace_and_files_by_path():
    s = orbivex.Settings(inc2=65, gr=True)
    t = s.replace(Tmax=50, method="sbab4c")
    assert (t.inc2, t.gr, t.Tmax, t.method) == (65.0, True, 50.0, "sbab4c") and s.Tmax == 3.0
    with pytest.raises(ValueError, match="ecc1: Inner eccentricity"):
        s.replace(ecc1=1.5)
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "kozai.toml")
        assert t.to_toml(path) is None
        assert orbivex.Settings.from_toml(path) == t
        # A run record is a settings file too.
        orbivex.Simulation(t.replace(Tmax=0.1)).run(write_files=d, stamp=3)
        assert orbivex.Settings.from_toml(os.path.join(d, "3_run.toml")) == t.replace(Tmax=0.1)
        with pytest.raises(FileNotFoundError):
            orbivex.Settings.from_toml(os.path.join(d, "missing.toml"))


# ---- Ctrl-C -----------------------------------------------------------------------

# A run of a million periods interrupted by SIGINT a second in: output points every step
# (the check at output points) and every million steps (the check between them).
INTERRUPT_SCRIPT = """
import json, os, signal, sys, threading
import orbivex
how, ist, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
s = orbivex.Settings(Tmax=1e6, Ist=ist, output=ist > 1)
threading.Timer(1.0, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
try:
    if how == "run":
        orbivex.Simulation(s).run(write_files=folder, stamp=9)
    elif how == "step":
        orbivex.Simulation(s).step(10**9)
    else:
        orbivex.run_many([s, s, s], workers=2)
except KeyboardInterrupt as e:
    r = e.result
    one = isinstance(r, orbivex.Result)
    print(json.dumps({"kind": type(r).__name__, "rows": len(r),
                      "points": r.output_points if one else -1, "end": r.end if one else ""}))
"""

INTERRUPTS = {
    "run, a point every step": ("run", 1),
    "run, a point every 1e6 steps": ("run", 10**6),
    "step, a point every step": ("step", 1),
    "step, a point every 1e7 steps": ("step", 10**7),
    "run_many": ("many", 10),
}


@pytest.mark.parametrize("how, ist", INTERRUPTS.values(), ids=INTERRUPTS.keys())
def test_ctrl_c_stops_runs_keeping_the_points_so_far(how, ist, tmp_path):
    # (The timeout only keeps a fault from hanging the suite: the run would take days.)
    done = subprocess.run([sys.executable, "-c", INTERRUPT_SCRIPT, how, str(ist), str(tmp_path)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    import json

    got = json.loads(done.stdout)
    if how == "many":
        # No triple of a million periods finishes in a second: an empty table.
        assert got["kind"] == "DataFrame" and got["rows"] == 0
        return
    assert got["kind"] == "Result" and got["end"] in ("stopped", "running")
    if ist > 1:
        # The points up to the interrupt, not one more.
        assert got["points"] < 100 and got["rows"] == got["points"]
    else:
        # A summary-only run keeps none (steps always keep theirs).
        assert got["points"] > 1000 and got["rows"] == (got["points"] if how == "step" else 0)
    if how == "run":
        # The files hold whole rows, the same number in each, and the record says why the run ended.
        counts = []
        for f in ("_taei.txt", "_coor.txt", "_errorout.txt"):
            data = open(tmp_path / ("9" + f), "rb").read()
            assert data == b"" or data.endswith(b"\n")  # (none yet on a slow machine)
            counts.append(data.count(b"\n"))
        assert len(set(counts)) == 1 and counts[0] == got["points"]
        assert 'reason = "stopped"' in open(tmp_path / "9_run.toml").read()


# ---- Population tables -----------------------------------------------------------

def test_run_many_table_is_the_batch_results_table():
    cli = os.environ.get("ORBIVEX_CLI")
    if not cli:
        pytest.skip("ORBIVEX_CLI not set")
    pandas = pytest.importorskip("pandas")
    triples = [
        dict(inc2=40, Tmax=30, Ist=50),
        dict(inc2=80, Tmax=30, Ist=50, gr=True, method="sbab4c", NS=200),
        # Comes apart: a row of a breakdown.
        dict(M1=1, M2=1, M3=1, ax1=1, ecc1=0.1, ax2=2.5, ecc2=0.3, inc1=0, inc2=30, Tmax=100),
    ]
    with tempfile.TemporaryDirectory() as d:
        names = sorted({k for t in triples for k in t})
        with open(os.path.join(d, "pop.csv"), "w") as f:
            f.write(",".join(names) + "\n")
            for t in triples:
                defaults = orbivex.Settings()
                f.write(",".join(str(t.get(k, getattr(defaults, k))).lower() if isinstance(t.get(k, getattr(defaults, k)), bool)
                                 else str(t.get(k, getattr(defaults, k))) for k in names) + "\n")
        subprocess.run([cli, "batch", os.path.join(d, "pop.csv"), "--out", os.path.join(d, "r.csv"), "-q"])
        cli_table = pandas.read_csv(os.path.join(d, "r.csv"), keep_default_na=False, na_values=["nan"],
                                    float_precision="round_trip")
    # (The batch writes rows as triples finish.)
    cli_table = cli_table.sort_values("id").reset_index(drop=True)
    table = orbivex.run_many([orbivex.Settings(**t) for t in triples], workers=2)
    assert list(table.columns) == list(cli_table.columns)
    assert list(table["reason"]) == ["completed", "completed", "inner orbit unbound"]
    for name in table.columns:
        if name == "seconds":
            continue
        a, b = table[name].to_numpy(), cli_table[name].to_numpy()
        if a.dtype.kind == "f":
            # (An unset setting is an empty cell in the file, NaN in the table.)
            b = np.array([np.nan if x == "" else float(x) for x in b])
            assert np.array_equal(a, b, equal_nan=True), name
        else:
            assert [str(x).lower() for x in a] == [str(x).lower() for x in b], name


def test_run_many_gives_a_row_for_a_triple_that_cannot_run_and_full_results(capsys):
    pytest.importorskip("tqdm")
    table, results = orbivex.run_many([dict(Tmax=1, Ist=10), dict(ecc1=1.5), dict(Mass=3)], workers=2,
                                      return_results=True, progress=True)
    assert "3/3" in capsys.readouterr().err
    assert list(table["end"]) == ["completed", "failed", "failed"]
    assert "ecc1" in table["reason"][1] and "Mass" in table["reason"][2]
    assert results[1] is None and len(results[0]) == table["output_points"][0]
    assert results[0].e_in.max() == table["e_in_max"][0]


# ---- Output size -----------------------------------------------------------------

def test_summary_only_runs_keep_no_points_and_large_runs_warn():
    import warnings

    whole = orbivex.Simulation(orbivex.Settings(Tmax=2)).run()
    for r in (orbivex.Simulation(orbivex.Settings(Tmax=2, output=False)).run(),
              orbivex.Simulation(orbivex.Settings(Tmax=2)).run(keep=False)):
        assert len(r) == 0 and len(r.e_in) == 0
        assert r.output_points == whole.output_points and r.energy_error_max == whole.energy_error_max
    assert orbivex.Settings(output=False) != orbivex.Settings()
    assert repr(orbivex.Settings(NS=64).replace(output=False)) == "orbivex.Settings(NS=64, output=False)"
    # 2e4 periods of 1000 steps, a point every step: 2e7 points. (The run stops at once.)
    big = orbivex.Settings(Tmax=2e4, max_seconds=0.01)
    with pytest.warns(ResourceWarning, match=r"2e\+07 output points.*Ist"):
        orbivex.Simulation(big).run()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        orbivex.Simulation(big.replace(Ist=10)).run()
        orbivex.Simulation(big).run(keep=False)


def test_command_line_warns_of_files_over_two_gigabytes(tmp_path):
    cli = os.environ.get("ORBIVEX_CLI")
    if not cli:
        pytest.skip("ORBIVEX_CLI not set")
    # 1e4 periods of 1000 steps: 1e7 rows of 673 bytes or more. (The run stops at once.)
    common = ["--max-seconds", "0.01", "--dir", str(tmp_path), "--output"]
    big = subprocess.run([cli, "--Tmax", "1e4"] + common, capture_output=True, text=True)
    assert re.search(r"warning: the files of this run will take about 6\.\d+ GB.*--Ist", big.stderr)
    small = subprocess.run([cli, "--Tmax", "1e4", "--Ist", "10"] + common, capture_output=True, text=True)
    assert "GB" not in small.stderr


# ---- Settings as a Python object ---------------------------------------------------

def test_settings_signature_lists_every_setting_with_its_default():
    import inspect

    params = inspect.signature(orbivex.Settings).parameters
    defaults = orbivex.Settings()
    schema = [f["name"] for f in orbivex._orbivex._schema()]
    assert list(params) == schema + ["output"]
    for name, p in params.items():
        assert p.kind is inspect.Parameter.KEYWORD_ONLY and p.default == getattr(defaults, name), name
    assert params["NS"].annotation is int and params["gr"].annotation is bool and params["method"].annotation is str
    # The type stub the build writes beside the module says the same.
    import ast

    stub = os.path.join(os.path.dirname(orbivex.__file__), "__init__.pyi")
    tree = ast.parse(open(stub).read())
    cls = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "Settings")
    init = next(n for n in cls.body if isinstance(n, ast.FunctionDef) and n.name == "__init__")
    assert [a.arg for a in init.args.kwonlyargs] == list(params)
    assert [ast.literal_eval(d) for d in init.args.kw_defaults] == [p.default for p in params.values()]


# ---- Reading runs --------------------------------------------------------------------

def test_read_run_of_a_command_line_run_is_the_python_run(tmp_path):
    cli = os.environ.get("ORBIVEX_CLI")
    if not cli:
        pytest.skip("ORBIVEX_CLI not set")
    s = orbivex.Settings(Tmax=5, Ist=7, inc2=70, gr=True)
    subprocess.run([cli, "--Tmax", "5", "--Ist", "7", "--inc2", "70", "--gr", "--table", "csv", "--stamp", "4",
                    "--dir", str(tmp_path), "-q"], check=True)
    subprocess.run([cli, "--Tmax", "5", "--Ist", "7", "--inc2", "70", "--gr", "--stamp", "5",
                    "--dir", str(tmp_path), "-q"], check=True)
    mine = orbivex.Simulation(s).run()
    table = orbivex.read_run(4, dir=tmp_path)
    assert table.settings == s.replace(table="csv") and table.end == mine.end and table.reason == mine.reason
    assert table.output_points == mine.output_points == len(table)
    for name in orbivex.columns:
        assert np.array_equal(getattr(table, name), getattr(mine, name)), name
    # Without a table: the columns the row files hold, to their nine decimals.
    rows = orbivex.read_run("5", dir=str(tmp_path))
    assert rows.settings == s and len(rows) == len(mine)
    for name in ("t_periods", "e_in", "i_mut", "x3", "vz2", "rv1"):
        assert np.allclose(getattr(rows, name), getattr(mine, name), rtol=0, atol=1e-8), name
    assert np.allclose(rows.a_in, mine.a_in, rtol=1e-9, atol=0)
    assert np.all(np.isnan(rows.node_in))
    with pytest.raises(FileNotFoundError):
        orbivex.read_run(6, dir=tmp_path)


FILE_ERRORS = {
    "a folder that cannot be made": ("/proc/orbivex-none", FileNotFoundError),
    "a file where the folder should be": ("/etc/hostname", NotADirectoryError),
}


@pytest.mark.parametrize("folder, error", FILE_ERRORS.values(), ids=FILE_ERRORS.keys())
def test_file_errors_are_os_errors_of_their_errno_naming_the_file(folder, error):
    with pytest.raises(error) as caught:
        orbivex.Simulation(orbivex.Settings(Tmax=0.1)).run(write_files=folder, stamp=3)
    assert caught.value.filename == folder + "/3_taei.txt" and "Cannot create file" in str(caught.value)


def test_kozai_set_up_by_mutual_inclination_in_years_to_an_accuracy():
    s = orbivex.Settings(imut=85, ecc1=0.1, Tmax_years=200, output_every_years=50, accuracy=1e-9)
    assert s.imut == 85.0 and orbivex.Settings().imut is None
    with pytest.raises(ValueError, match="inc1"):
        orbivex.Settings(imut=85, inc1=10)
    # imut replaces inc1 in a replace() too, and None unsets it again.
    assert orbivex.Settings().replace(imut=60).imut == 60.0
    assert s.replace(imut=None).imut is None
    r = orbivex.Simulation(s).run()
    assert r.energy_error_max <= 1e-9 and r.accuracy == 1e-9 and r.method in orbivex.methods
    # Output at the first pass after each multiple of 50 years, to 200 years: within a
    # step (about an inner period / NS at e_in = 0.1) after it.
    p_in, p_out = (13.0**3 / 20) ** 0.5, (100.0**3 / 23) ** 0.5
    late = r.t_years - [50, 100, 150, 200]
    assert np.all(late >= 0) and np.all(late < 1.5 * p_in / r.NS)
    # Antognini (2015): 16/(30 pi) M123/M3 P_out^2/P_in (1 - e_out^2)^1.5, in years.
    t_kl = 16 / (30 * np.pi) * 23 / 3 * p_out**2 / p_in * (1 - 0.09) ** 1.5
    assert r.kozai_time_years == pytest.approx(t_kl, rel=1e-12)
    assert s.kozai_time_years == pytest.approx(t_kl, rel=1e-12)


# ---- Bounds: output spacing, files that are not ours, threads, killed runs ------------

def test_output_spacing_finer_than_the_run_time_resolves_is_refused():
    # DBL_EPSILON (2.2e-16) of a run of 1000 years, rounded up to two digits.
    message = ("(output_every_years) = {} is below 2.3e-13 years, the smallest spacing a run of 1000 years "
               "can resolve")
    with pytest.raises(ValueError, match=re.escape(message.format("1e-16"))):
        orbivex.Settings(Tmax_years=1000, output_every_years=1e-16)
    # A spacing fine enough for a short run is not for a long one.
    short = orbivex.Settings(Tmax_years=1, output_every_years=1e-14)
    with pytest.raises(ValueError, match=re.escape(message.format("1e-14"))):
        short.replace(Tmax_years=1000)


def test_to_toml_replaces_only_settings_files_and_never_a_fifo_link_or_folder(tmp_path):
    import stat

    s = orbivex.Settings(M1=5)
    (tmp_path / "rows.txt").write_text("0.1 0.2 0.3\n")
    os.mkfifo(tmp_path / "pipe")
    os.mkdir(tmp_path / "folder")
    os.symlink("rows.txt", tmp_path / "link.toml")
    orbivex.Simulation(orbivex.Settings(Tmax=0.01)).run(write_files=tmp_path, stamp=2)
    record = (tmp_path / "2_run.toml").read_text()
    refusals = {
        ("rows.txt", False): "exists and is not a settings file (overwrite=True replaces it)",
        ("2_run.toml", False): "is a run record, not a settings file (overwrite=True replaces it)",
        ("pipe", True): "is not a regular file",
        ("folder", True): "is not a regular file (it is a folder)",
        ("link.toml", True): "is a symbolic link, not a settings file",
    }
    for (name, overwrite), why in refusals.items():
        with pytest.raises(FileExistsError, match=re.escape(f"to_toml: '{tmp_path / name}' {why}")):
            s.to_toml(tmp_path / name, overwrite=overwrite)
    assert (tmp_path / "rows.txt").read_text() == "0.1 0.2 0.3\n"
    assert (tmp_path / "2_run.toml").read_text() == record
    assert os.path.islink(tmp_path / "link.toml") and stat.S_ISFIFO(os.lstat(tmp_path / "pipe").st_mode)
    # A settings file is replaced as before, another file when asked.
    s.to_toml(tmp_path / "a.toml")
    s.replace(M1=6).to_toml(tmp_path / "a.toml")
    assert orbivex.Settings.from_toml(tmp_path / "a.toml").M1 == 6
    s.to_toml(tmp_path / "rows.txt", overwrite=True)
    assert orbivex.Settings.from_toml(tmp_path / "rows.txt") == s


def test_run_many_caps_workers_at_the_hardware_threads():
    cores = os.cpu_count()
    with pytest.warns(RuntimeWarning, match=f"workers={cores + 5} is more than the {cores} hardware threads"):
        table = orbivex.run_many([orbivex.Settings(Tmax=0.01)] * 3, workers=cores + 5)
    assert list(table["end"]) == ["completed"] * 3


# More worker threads than the address space has room for stacks (8 MB each): the
# threads that started run every triple.
THREADS_SCRIPT = """
import resource
import orbivex
from orbivex import _orbivex

items = [orbivex.Settings(Tmax=0.01)] * 600
resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
rows, _, error = _orbivex._run_many(items, 600, False, None)
end = [name for name, _ in _orbivex._batch_columns()].index("end")
print(sum(row is not None and row[end] == "completed" for row in rows), error)
"""


def test_run_many_runs_with_the_threads_that_could_start():
    done = subprocess.run([sys.executable, "-c", THREADS_SCRIPT], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "600 None\n"


def test_read_run_tells_killed_and_running_runs_from_ended_ones(tmp_path):
    cli = os.environ.get("ORBIVEX_CLI")
    if not cli:
        pytest.skip("ORBIVEX_CLI not set")
    run = subprocess.Popen([cli, "--Tmax", "1e7", "--Ist", "100", "--stamp", "9", "--dir", str(tmp_path), "-q"])
    try:
        record = tmp_path / "9_run.toml"
        for _ in range(5000):
            # Each row file flushes its own buffer: rows of all three are on disk.
            if record.exists() and all(os.path.exists(tmp_path / f"9_{f}.txt") and
                                       os.path.getsize(tmp_path / f"9_{f}.txt") > 0
                                       for f in ("taei", "coor", "errorout")):
                break
            threading.Event().wait(0.002)
        going = orbivex.read_run(9, tmp_path)
        assert going.end == "running" and going.settings.Tmax == 1e7
    finally:
        run.kill()
        run.wait()
    killed = orbivex.read_run(9, tmp_path)
    assert killed.end == "killed" and "no [result]" in killed.reason
    assert killed.output_points == len(killed) > 0 and killed.t_end_periods == killed.t_periods[-1]
    # An ended run's record says how it ended: the JSON summary's words.
    subprocess.run([cli, "--Tmax", "0.5", "--stamp", "10", "--dir", str(tmp_path), "-q"], check=True)
    text = (tmp_path / "10_run.toml").read_text()
    ends = {"completed": "completed", "stopped": "stopped", "time limit": "condition",
            "tidal disruption M2": "condition", "collision M1-M3": "condition", "inner orbit unbound": "failed"}
    for reason, end in ends.items():
        (tmp_path / "10_run.toml").write_text(text.replace('reason = "completed"', f'reason = "{reason}"'))
        r = orbivex.read_run(10, tmp_path)
        assert (r.end, r.reason) == (end, reason)


def test_read_run_refuses_a_damaged_record_and_reads_rows_alone(tmp_path):
    cli = os.environ.get("ORBIVEX_CLI")
    if not cli:
        pytest.skip("ORBIVEX_CLI not set")
    for stamp, table in ((11, []), (12, ["--table", "csv"])):
        subprocess.run([cli, "--Tmax", "2", "--Ist", "10", "--stamp", str(stamp), "--dir", str(tmp_path), "-q"]
                       + table, check=True)
    whole = orbivex.read_run(12, tmp_path)
    text = (tmp_path / "11_run.toml").read_text()
    damaged = {
        "": "it is empty",
        text[: text.index("[record]")]: "it is cut (no whole [record] section)",
        text[:-3]: "it is cut (its last line is not whole)",
        text[: text.index("\nreason")] + "\n": "it is cut (no whole [result] section)",
        "NS = 100\n": "it does not begin as a run record",
    }
    for content, why in damaged.items():
        (tmp_path / "11_run.toml").write_text(content)
        with pytest.raises(ValueError, match=re.escape(f"{tmp_path / '11_run.toml'}: {why}")) as caught:
            orbivex.read_run(11, tmp_path)
        assert "rows_only=True" in str(caught.value)
    os.remove(tmp_path / "11_run.toml")
    with pytest.raises(FileNotFoundError, match="rows_only=True") as caught:
        orbivex.read_run(11, tmp_path)
    assert caught.value.filename == str(tmp_path / "11_run.toml")
    # The rows alone: no settings; from the classic files the columns that need no
    # masses, from the table every column.
    rows = orbivex.read_run(11, tmp_path, rows_only=True)
    assert rows.settings is None and rows.end == "unknown" and len(rows) == len(whole)
    assert np.allclose(rows.e_in, whole.e_in, rtol=0, atol=1e-8) and np.all(np.isnan(rows.x3))
    os.remove(tmp_path / "12_run.toml")
    table = orbivex.read_run(12, tmp_path, rows_only=True)
    assert table.settings is None
    for name in orbivex.columns:
        assert np.array_equal(getattr(table, name), getattr(whole, name)), name


def test_steps_of_a_resumed_run_with_files_leave_no_gap():
    # step() before run() on a simulation from a checkpoint with files: the steps' rows
    # are written too, so the files equal those of a run never stopped; the checkpoint
    # the continued run leaves at its end supersedes the one it went on from.
    s = orbivex.Settings(Tmax=40, Ist=10)
    with tempfile.TemporaryDirectory() as whole, tempfile.TemporaryDirectory() as parts:
        orbivex.Simulation(s).run(write_files=whole, stamp=1)
        first = orbivex.Simulation(s.replace(Tmax=20))
        first.run(write_files=parts, stamp=1)
        path = os.path.join(parts, "1_checkpoint.bin")
        first.save_checkpoint(path)
        at_20 = open(path, "rb").read()
        sim = orbivex.Simulation.from_checkpoint(path, Tmax=40)
        head = sim.step(7)
        rest = sim.run()
        assert len(head) == 7 and rest.end == "completed"
        _same_files(whole, parts)
        assert open(path, "rb").read() != at_20
        assert 'reason = "completed"' in open(os.path.join(parts, "1_run.toml")).read()
        # Continuing the same checkpoint twice is refused: the run went on past it.
        stale = os.path.join(parts, "old.bin")
        open(stale, "wb").write(at_20)
        with pytest.raises(ValueError, match="would cut the rows written since"):
            orbivex.Simulation.from_checkpoint(stale, Tmax=60).run()
        _same_files(whole, parts)


def test_one_simulation_runs_in_one_thread_at_a_time():
    sim = orbivex.Simulation(orbivex.Settings(Tmax=3000, Ist=1000))
    errors = []
    started = threading.Event()

    def first():
        started.set()
        sim.run()

    t = threading.Thread(target=first)
    t.start()
    started.wait()
    for _ in range(200):
        try:
            sim.step(1)
        except RuntimeError as e:
            errors.append(str(e))
            break
    t.join()
    assert errors and "already running" in errors[0]
    assert sim.ended and sim.end_reason == "completed"


def test_save_checkpoint_replaces_only_checkpoints():
    sim = orbivex.Simulation(orbivex.Settings(Tmax=1, Ist=10))
    sim.run()
    with tempfile.TemporaryDirectory() as d:
        other = os.path.join(d, "table.csv")
        open(other, "w").write("id,M1\n1,1\n")
        with pytest.raises(ValueError, match="exists and is not a checkpoint: give overwrite=True"):
            sim.save_checkpoint(other)
        assert open(other).read() == "id,M1\n1,1\n"
        sim.save_checkpoint(other, overwrite=True)
        ours = os.path.join(d, "c.bin")
        sim.save_checkpoint(ours)
        sim.save_checkpoint(ours)  # a checkpoint is replaced
        fifo = os.path.join(d, "fifo")
        os.mkfifo(fifo)
        link = os.path.join(d, "link")
        os.symlink(other, link)
        for name in (fifo, link, d):
            with pytest.raises(ValueError, match="is not a regular file"):
                sim.save_checkpoint(name, overwrite=True)


# ---- What a run tells of itself: large errors, pericentre extremes, i_mut_0 -----------

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")

# The tides example's planet on an orbit of e = 0.996 (pericentre 0.008 AU) over five inner
# periods: at NS 200 its largest energy error is some 5e-6, at NS 2000 some 5e-8.
LARGE_ERRORS = {
    "coarse steps": (200, None, True),
    "converged": (2000, None, False),
    "a threshold above the error": (200, 1e-5, False),
    "a threshold below the error": (2000, 1e-8, True),
    "off": (200, 0, False),
}


@pytest.mark.parametrize("NS, warn_error, warns", LARGE_ERRORS.values(), ids=LARGE_ERRORS.keys())
def test_a_run_whose_error_is_large_warns_once(NS, warn_error, warns):
    import warnings

    tides = orbivex.Settings.from_toml(os.path.join(EXAMPLES, "kozai_tides.toml"))
    changes = dict(ecc1=0.996, stop_roche=False, Tmax=5, Ist=1, NS=NS)
    if warn_error is not None:
        changes["warn_error"] = warn_error
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        r = orbivex.Simulation(tides.replace(**changes)).run(keep=False)
    large = [w for w in caught if issubclass(w.category, orbivex.LargeErrorWarning)]
    assert len(large) == len(r.warnings) == (1 if warns else 0)
    assert issubclass(orbivex.LargeErrorWarning, RuntimeWarning)
    if warns:
        text = str(large[0].message)
        assert text == r.warnings[0]
        assert f"relative energy error reached {r.energy_error_max:.3g}" in text and "--NS" in text
        assert large[0].filename == __file__  # told where the run was started


def test_pericentre_extremes_are_the_same_at_any_output_sampling_and_read_back(tmp_path):
    names = ("e_in_max_peri", "t_e_in_max_peri_years", "r_in_min_au", "t_r_in_min_years", "i_mut_min_peri",
             "i_mut_max_peri")
    sparse = orbivex.Simulation(orbivex.Settings(Tmax=20, Ist=5000)).run(write_files=tmp_path, stamp=3)
    # An output point at every step, ended at the same pass.
    dense = orbivex.Simulation(orbivex.Settings(Tmax_years=sparse.t_end_years * (1 - 1e-12), Ist=1)).run(keep=False)
    assert dense.t_end_years == sparse.t_end_years and dense.output_points > 1000 * sparse.output_points
    assert dense.pericentre_passages == sparse.pericentre_passages >= 10
    for name in names:
        assert getattr(dense, name) == pytest.approx(getattr(sparse, name), rel=1e-12, abs=0), name
    # The run record keeps them; read back to the last digit.
    read = orbivex.read_run(3, dir=tmp_path)
    for name in names + ("pericentre_passages",):
        assert getattr(read, name) == getattr(sparse, name), name
    # So do the steps of a run, as they go.
    sim = orbivex.Simulation(orbivex.Settings(Tmax=20, Ist=5000))
    while not sim.ended:
        last = sim.step(1)
    assert last.e_in_max_peri == sparse.e_in_max_peri and last.r_in_min_au == sparse.r_in_min_au
    # A run too short for a passage has none.
    short = orbivex.Simulation(orbivex.Settings(Tmax=0.01)).run()
    assert short.pericentre_passages == 0 and short.e_in_max_peri is None


def test_population_results_carry_the_initial_mutual_inclination():
    # The angle between the orbits' normals (sin i sin W, -sin i cos W, cos i), by hand.
    triples = [
        (dict(inc1=0, inc2=40, Ome1=0, Ome2=0), 40.0),
        (dict(inc1=30, inc2=30, Ome1=0, Ome2=180), 60.0),
        (dict(inc1=90, inc2=90, Ome1=0, Ome2=90), 90.0),
        (dict(imut=65), 65.0),
    ]
    table = orbivex.run_many([dict(t, Tmax=0.5) for t, _ in triples], workers=1)
    assert np.allclose(np.asarray(table["i_mut_0"], dtype=float), [i for _, i in triples], rtol=0, atol=1e-9)


def test_cite_names_the_papers_of_the_run():
    newtonian = orbivex.cite(orbivex.Settings())
    assert "@article{Mikkola1997," in newtonian and "Kidder1995" not in newtonian
    tidal = orbivex.cite(
        orbivex.Settings(gr=True, method="aba1064", radius1=1, k2_1=0.028, rg2_1=0.07, tlag1=0.02))
    for key in ("Blanes2013", "Kidder1995", "Blanchet2003", "Pati2002", "Eggleton1998", "Hut1981"):
        assert "{" + key + "," in tidal
    assert "Mikkola1997" not in tidal
    assert tidal.count("{") == tidal.count("}")


def test_read_run_gives_the_runs_own_end(tmp_path):
    # A planet inside its Roche limit at its first pericentre: a stop condition, the same
    # word from the run and from its files.
    s = orbivex.Settings(M1=1, M2=0.001, M3=0.1, ax1=0.02, ecc1=0.9, ax2=30, radius2=0.1, k2_2=0.3, rg2_2=0.25,
                         tlag2=1, stop_roche=True, Tmax=10, Ist=10)
    r = orbivex.Simulation(s).run(write_files=tmp_path, stamp=5)
    assert r.end == "condition" and r.reason == "tidal disruption M2"
    back = orbivex.read_run(5, dir=tmp_path)
    assert (back.end, back.reason) == (r.end, r.reason)


# Every reason a run ends for, with the word of the JSON summary (stop conditions the
# user set are "condition"; a triple that came apart or a run that could not go on is
# "failed"); a reason this version does not know is "failed" too.
END_WORDS = {
    "completed": "completed", "stopped": "stopped", "file error": "failed", "numbers not finite": "failed",
    "inner orbit unbound": "failed", "outer orbit unbound": "failed", "dynamically unstable": "failed",
    "collision M1-M2": "condition", "collision M1-M3": "condition", "collision M2-M3": "condition",
    "inner eccentricity limit": "condition", "inner semi-major axis limit": "condition",
    "time limit": "condition", "tidal disruption M1": "condition", "tidal disruption M2": "condition",
    "circularised": "condition", "merger": "condition", "double averaging broke down": "condition",
    "a reason of a later version": "failed",
}


def test_read_run_gives_the_end_word_of_every_reason(tmp_path):
    orbivex.Simulation(orbivex.Settings(Tmax=0.5)).run(write_files=tmp_path, stamp=3)
    text = (tmp_path / "3_run.toml").read_text()
    assert 'reason = "completed"' in text
    for reason, end in END_WORDS.items():
        (tmp_path / "3_run.toml").write_text(text.replace('reason = "completed"', f'reason = "{reason}"'))
        r = orbivex.read_run(3, tmp_path)
        assert (r.end, r.reason) == (end, reason)


def test_runs_and_their_files_give_the_same_end(tmp_path):
    cases = [
        (dict(Tmax=0.5), "completed", "completed"),
        # Comes apart.
        (dict(M1=1, M2=1, M3=1, ax1=1, ecc1=0.1, ax2=2.5, ecc2=0.3, inc1=0, inc2=30, Tmax=100, warn_error=0),
         "failed", "inner orbit unbound"),
        # Kozai cycles up to the eccentricity the user stops at.
        (dict(M1=1, M2=1, M3=1, ax1=1, ecc1=0.01, inc1=89.9, ax2=8, ecc2=0.1, inc2=0, NS=200, Ist=50, Tmax=1e5,
              stop_ecc_in=0.9, warn_error=0), "condition", "inner eccentricity limit"),
    ]
    for stamp, (settings, end, reason) in enumerate(cases, start=20):
        r = orbivex.Simulation(orbivex.Settings(**settings)).run(write_files=tmp_path, stamp=stamp, keep=False)
        assert (r.end, r.reason) == (end, reason), settings
        back = orbivex.read_run(stamp, dir=tmp_path)
        assert (back.end, back.reason) == (end, reason), settings
