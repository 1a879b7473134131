"""Writes the package's type stub __init__.pyi from the settings schema the compiled
module holds, so that editors and type checkers know every setting:

    python3 -m orbivex._stub DIR    (DIR: the folder of the orbivex package)

The build runs it (CMake after building the module, setup.py after build_ext)."""

import os
import sys

HEAD = '''"""Type stub of orbivex, made from the settings schema by orbivex._stub."""

import os
from typing import Any, Iterable, Iterator, Literal, Optional, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, os.PathLike]
_Array = npt.NDArray[np.float64]

__version__: str
columns: list[str]
methods: tuple[str, ...]
WARN_OUTPUT_POINTS: int

class OutputSizeWarning(ResourceWarning): ...
class LargeErrorWarning(RuntimeWarning): ...

'''

TAIL = '''
class Result:
    end: str
    reason: str
    output_points: int
    t_end_periods: float
    t_end_years: float
    energy_error_max: float
    angmom_error_max: float
    seconds: float
    settings: Optional[Settings]
    warnings: list[str]
    pericentre_passages: Optional[int]
    e_in_max_peri: Optional[float]
    t_e_in_max_peri_years: Optional[float]
    r_in_min_au: Optional[float]
    t_r_in_min_years: Optional[float]
    i_mut_min_peri: Optional[float]
    i_mut_max_peri: Optional[float]
{columns}
    def __len__(self) -> int: ...
    def to_pandas(self) -> Any: ...

class Simulation:
    settings: Settings
    def __init__(self, settings: Settings) -> None: ...
    def run(self, write_files: Optional[_Path] = None, stamp: Optional[int] = None,
            keep: Optional[bool] = None) -> Result: ...
    def step(self, n: int = 1) -> Result: ...
    def save_checkpoint(self, path: _Path) -> None: ...
    @classmethod
    def from_checkpoint(cls, path: _Path, Tmax: Optional[float] = None,
                        max_seconds: Optional[float] = None) -> Simulation: ...
    def __iter__(self) -> Iterator[dict[str, float]]: ...
    @property
    def state(self) -> dict[str, Any]: ...
    @property
    def ended(self) -> bool: ...
    @property
    def end_reason(self) -> str: ...
    @property
    def stamp(self) -> int: ...

def run_many(settings_list: Iterable[Union[Settings, dict[str, Any]]], workers: Optional[int] = None,
             progress: Optional[bool] = None, return_results: bool = False,
             threads: Optional[int] = None) -> Any: ...
def read_run(stamp: Union[int, str], dir: _Path = ".", rows_only: bool = False) -> Result: ...
'''


def _type(field):
    if field["choices"]:
        return "Literal[" + ", ".join(repr(c) for c in field["choices"]) + "]"
    return field["type"]


def text(schema, column_names):
    fields = list(schema) + [dict(name="output", type="bool", choices=[], default=True,
                                  meaning="keep every output point in the Result's arrays", unit="")]
    params = ",\n".join(f"        {f['name']}: {_type(f)} = {f['default']!r}" for f in fields)
    changes = ",\n".join(f"        {f['name']}: {_type(f)} = ..." for f in fields)
    attrs = "\n".join(
        f"    {f['name']}: {_type(f)}  # {f['meaning']}" + (f" [{f['unit']}]" if f["unit"] else "") for f in fields
    )
    settings = (
        "class Settings:\n"
        f"    def __init__(\n        self,\n        *,\n{params},\n    ) -> None: ...\n"
        f"{attrs}\n"
        "    stable: bool\n"
        "    stability_ratio: float\n"
        f"    def replace(\n        self,\n        *,\n{changes},\n    ) -> Settings: ...\n"
        "    def to_toml(self, path: Optional[_Path] = None, overwrite: bool = False) -> Optional[str]: ...\n"
        "    @staticmethod\n"
        "    def from_toml(path_or_text: _Path) -> Settings: ...\n"
        "    def __eq__(self, other: object) -> bool: ...\n"
        "    def __hash__(self) -> int: ...\n"
    )
    cols = "\n".join(f"    {c}: _Array" for c in column_names)
    return HEAD + settings + TAIL.format(columns=cols)


def write(folder, core):
    with open(os.path.join(folder, "__init__.pyi"), "w", encoding="utf-8") as f:
        f.write(text(core._schema(), core.columns))
    open(os.path.join(folder, "py.typed"), "w").close()


if __name__ == "__main__":
    from orbivex import _orbivex

    write(sys.argv[1], _orbivex)
