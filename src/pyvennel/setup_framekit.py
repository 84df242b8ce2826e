"""The `framekit` wheel: CSV reading and writing with missing-value
markers, and conversion to pandas, for scoring-package scripts."""
import os

from setuptools import setup

setup(
    name="framekit",
    version=os.environ.get("VENNEL_WHEEL_VERSION", "0.0.0"),
    description="Frames for vennel scoring-package scripts",
    packages=["framekit"],
    install_requires=["pandas"],
    zip_safe=False,
)
