"""The `vennel` wheel: the scoring extension with the engine's libraries
beside it (the extension finds them through $ORIGIN) and the engine's
helpers under `vennelcore`. Built offline from a staged folder:
pip wheel --no-index --no-deps --no-build-isolation <stage>."""
import os

from setuptools import setup
from setuptools.dist import Distribution

VERSION = os.environ.get("VENNEL_WHEEL_VERSION", "0.0.0")


class BinaryDistribution(Distribution):
    def has_ext_modules(self):
        return True


setup(
    name="vennel",
    version=VERSION,
    description="Scoring of stored vennel experiment models",
    packages=["vennel", "vennelcore"],
    package_data={"vennel": ["*.so", "*.so.*", "vennel", "vexo-runtime"]},
    include_package_data=True,
    # What the scorer and the package's servers import.
    install_requires=["numpy", "pandas", "thrift"],
    distclass=BinaryDistribution,
    zip_safe=False,
)
