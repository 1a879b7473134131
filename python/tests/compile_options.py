"""The options that decide the arithmetic of the core's files, from compiler command
lines: the module, whether CMake or pip builds it, must compile each file of the core
as the programs are compiled, or its results could move by an ulp with the compiler's
choices.

    python3 compile_options.py PIP_LOG PIP_CHECKOUT COMPILE_COMMANDS_JSON CHECKOUT

checks the commands of `pip install -v` in one checkout against the programs' in
CMake's list for another (files are named by their path in the checkout)."""

import json
import os
import shlex
import sys

# Options that change no arithmetic result: position-independent code, symbol
# visibility, wrapping signed integer overflow, stack protection.
HARMLESS = ("-fPIC", "-fpic", "-fvisibility=", "-fwrapv", "-fstack-protector")


def arithmetic_options(words):
    """The -O, -f and -m options in force (the last of each kind), by kind."""
    chosen = {}
    for w in words:
        if w.startswith("-O"):
            chosen["-O"] = w
        elif w.startswith(("-f", "-m")) and not w.startswith(HARMLESS):
            kind = w.split("=")[0]
            if kind.startswith(("-fno-", "-mno-")):
                kind = kind[:2] + kind[5:]
            chosen[kind] = w
    return chosen


def compiled_source(words):
    """The file a compiler command compiles, None for other commands."""
    if "-c" not in words or words.index("-c") + 1 == len(words):
        return None
    return words[words.index("-c") + 1]


def from_compile_commands(path, checkout):
    """{source: options} of the programs' core (the targets of build/src) and of the
    module (build/python), from CMake's compile_commands.json."""
    build = os.path.dirname(os.path.abspath(path))
    programs, module = {}, {}
    with open(path) as f:
        for entry in json.load(f):
            words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
            # The object's path tells the target's folder, whatever the generator
            # (Makefiles run the compiler in that folder, Ninja in the build's top).
            output = entry.get("output") or (words[words.index("-o") + 1] if "-o" in words else "")
            obj = os.path.relpath(os.path.join(entry["directory"], output), build)
            source = os.path.relpath(os.path.join(entry["directory"], entry["file"]), checkout)
            if obj.startswith(os.path.join("src", "CMakeFiles") + os.sep):
                programs[source] = arithmetic_options(words)
            elif obj.startswith(os.path.join("python", "CMakeFiles") + os.sep):
                module[source] = arithmetic_options(words)
    return programs, module


def from_log(path, checkout):
    """{source: options} of the compiler commands a build printed (pip install -v)."""
    found = {}
    with open(path) as f:
        for line in f:
            if " -c " not in line:
                continue
            try:
                words = shlex.split(line)
            except ValueError:
                continue
            source = compiled_source(words)
            if source and source.endswith(".cpp"):
                found[os.path.relpath(source, checkout)] = arithmetic_options(words)
    return found


def differences(programs, module):
    """What a module build does otherwise than the programs' build, file by file."""
    out = []
    for source, options in sorted(programs.items()):
        if source not in module:
            out.append(f"{source}: not compiled into the module")
        elif module[source] != options:
            out.append(f"{source}: {sorted(module[source].values())}, the programs {sorted(options.values())}")
    return out


if __name__ == "__main__":
    log, log_checkout, commands, checkout = sys.argv[1:5]
    problems = differences(from_compile_commands(commands, checkout)[0], from_log(log, log_checkout))
    for p in problems:
        print("compile_options:", p, file=sys.stderr)
    sys.exit(1 if problems else 0)
