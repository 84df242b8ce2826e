#!/usr/bin/python3
"""Renders report templates with Debian's python3-jinja2 on JSON fixture
contexts; the renderer's tests compare their own output with these files
byte for byte.

Run with /usr/bin/python3 from the repository root:
    /usr/bin/python3 tests/tools/render_templates.py

A fixture value {"__section__": NAME, "attributes": {...}, "calls": {...}}
stands for a report section: its attributes, and the results of its methods
keyed by the call's text, "name(arg, ...)" with each argument's repr.
"""
import json
import os

import jinja2

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "tests", "data", "report", "render")
SHIPPED = os.path.join(ROOT, "templates", "vennel_reportgen", "templates")


class Section:
    def __init__(self, spec):
        self._name = spec["__section__"]
        self._attributes = spec.get("attributes", {})
        self._calls = spec.get("calls", {})

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        if name in self._attributes:
            return self._attributes[name]
        if any(k.startswith(name + "(") for k in self._calls):
            def method(*args):
                return self._calls[name + "(" + ", ".join(repr(a) for a in args) + ")"]
            return method
        raise AttributeError(name)


def build(v):
    if isinstance(v, dict):
        if "__section__" in v:
            return Section(v)
        return {k: build(x) for k, x in v.items()}
    if isinstance(v, list):
        return [build(x) for x in v]
    return v


# (template folder, template name, context file, output file)
CASES = [
    (SHIPPED, "report_template.md", "context_full.json", "expected_full.md"),
    (SHIPPED, "report_template.md", "context_resumed.json", "expected_resumed.md"),
    (SHIPPED, "report_template.md", "context_no_sections.json", "expected_no_sections.md"),
    (os.path.join(DATA, "templates"), "constructs.md", "context_constructs.json", "expected_constructs.md"),
]


def main():
    for folder, name, ctx_file, out_file in CASES:
        with open(os.path.join(DATA, ctx_file), encoding="utf-8") as f:
            context = build(json.load(f))
        env = jinja2.Environment(loader=jinja2.FileSystemLoader(folder))
        text = env.get_template(name).render(context)
        with open(os.path.join(DATA, out_file), "w", encoding="utf-8", newline="") as f:
            f.write(text)
        print(out_file, len(text))


if __name__ == "__main__":
    main()
