"""The source tree's include graph runs one way.

A file's unit is its header with its source (x.h and x.cpp). No unit may reach
itself through the includes of its files, and the folders keep their floors:
integrator <- secular <- run <- output <- charts, cli <- app.

    /usr/bin/python3 tests/architecture/check_includes.py SRC_DIR
"""
import os
import re
import sys

# Which folders a folder's files may include, besides its own.
FLOORS = {
    "integrator": set(),
    "secular": {"integrator"},
    "run": {"integrator", "secular"},
    "output": {"integrator", "secular", "run"},
    "charts": {"integrator", "secular", "run", "output"},
    "cli": {"integrator", "secular", "run", "output"},
    "app": {"integrator", "secular", "run", "output", "charts"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def graph(src):
    units = {}
    for folder, _, names in os.walk(src):
        for name in names:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(folder, name), src)
            unit = os.path.splitext(path)[0]
            targets = units.setdefault(unit, set())
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if m and os.path.exists(os.path.join(src, m.group(1))):
                        target = os.path.splitext(m.group(1))[0]
                        if target != unit:
                            targets.add(target)
    return units


def cycles(units):
    found, state, stack = [], {}, []

    def visit(u):
        state[u] = 1
        stack.append(u)
        for v in sorted(units.get(u, ())):
            if state.get(v) == 1:
                found.append(stack[stack.index(v):] + [v])
            elif v not in state:
                visit(v)
        stack.pop()
        state[u] = 2

    for u in sorted(units):
        if u not in state:
            visit(u)
    return found


def main(src):
    units = graph(src)
    problems = []
    for cycle in cycles(units):
        problems.append("circle: " + " -> ".join(cycle))
    for unit, targets in sorted(units.items()):
        floor = unit.split("/")[0]
        for t in sorted(targets):
            to = t.split("/")[0]
            if to != floor and to not in FLOORS.get(floor, set()):
                problems.append(f"back arrow: {unit} includes {t}")
    for p in problems:
        print(p)
    print(f"{len(units)} units, {sum(len(t) for t in units.values())} arrows, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
