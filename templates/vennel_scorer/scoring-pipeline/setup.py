from setuptools import setup

setup(
    name="$$module_name",
    version="1.0.0",
    description="Scoring package of a vennel experiment",
    packages=["$$module_name"],
    package_data={"$$module_name": ["*.pickle"]},
    # The engine's wheels of this folder; they need numpy, pandas and thrift.
    install_requires=["vennel", "framekit"],
    zip_safe=False,
)
