#!/usr/bin/env bash
# The README's install command in a fresh virtual environment that sees Debian's
# packages: pip install ./python, then import orbivex.
set -euo pipefail
root=$1
work=$2
rm -rf "$work"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --no-build-isolation --no-index -q "$root/python"
cd "$work"
"$work/venv/bin/python" -c 'import orbivex; print(orbivex.__version__); r = orbivex.Simulation(orbivex.Settings(Tmax=0.1)).run(); assert len(r.e_in) > 0'
