# pip install ./python: the module built from the checkout's core sources with
# Debian's setuptools and pybind11 (no network, no build isolation needed).
import glob
import os

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup

here = os.path.dirname(os.path.abspath(__file__))
src = os.path.join(os.path.dirname(here), "src")
version = "0.1"
sources = [os.path.join(here, "src", "module.cpp")]
for part in ("integrator", "run", "output"):
    sources += sorted(glob.glob(os.path.join(src, part, "*.cpp")))

setup(
    name="orbivex",
    version=version,
    description="Long-term dynamics of hierarchical triple stars",
    packages=["orbivex"],
    ext_modules=[
        Pybind11Extension(
            "orbivex._orbivex",
            sources,
            include_dirs=[src],
            cxx_std=20,
            define_macros=[("ORBIVEX_VERSION", '"%s"' % version), ("ORBIVEX_BUILD_FLAGS", '"pip: -O2 -ffp-contract=off"')],
            # Every rounding as written: no fused multiply-adds, no fast math.
            extra_compile_args=["-O2", "-ffp-contract=off", "-fno-fast-math"],
        )
    ],
    zip_safe=False,
)
