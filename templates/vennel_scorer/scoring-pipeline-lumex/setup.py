from setuptools import setup

setup(
    name="$$module_name",
    version="1.0.0",
    description="Scoring package of a vennel experiment",
    packages=["$$module_name"],
    package_data={"$$module_name": ["*.pickle", "*.zip", "*.vexo"]},
    zip_safe=False,
)
