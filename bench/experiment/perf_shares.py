#!/usr/bin/env python3
"""Shares of a run's CPU samples by the code that asked for the work.

    perf script -i perf.data -F ip,sym,dso --no-inline | python3 bench/experiment/perf_shares.py

The recording must hold call chains that reach the callers (`perf record
--call-graph dwarf`). A flat profile charges a sample to the library its
instruction is in, so the C library's allocator, memcpy and the kernel's page
faults and futexes count apart from the fit that called them. Here a sample
goes to the first of these groups that any frame of its chain belongs to:

    xgboost       libxgboost or its OpenMP runtime (a fit, a prediction, the
                  importances read off a booster)
    transformers  a transformer of the engine (vennelcore::transformers::)

and the rest by the frame where the sample was taken: the kernel, framekit,
the engine's machinery (pools, processes, storage, system, logging, health,
config), the other engine code, and other libraries. Prints one line per
group, then the flat shares of the same samples by the library of the
sampled instruction, for comparison.
"""
import collections
import re
import sys

FRAME = re.compile(r"^\s*[0-9a-f]+ (.*) \((.*)\)$")
MACHINERY = re.compile(r"vennelcore::(pools|process|storage|system|logging|health|config)::")


def samples(lines):
    chain = None
    for line in lines:
        if not line.strip():
            if chain:
                yield chain
            chain = None
            continue
        if not line.startswith("\t"):
            chain = []
            continue
        m = FRAME.match(line.rstrip("\n"))
        if m and chain is not None:
            chain.append((m.group(1), m.group(2)))
    if chain:
        yield chain


def group_of(chain):
    if any("libxgboost" in dso or "libgomp" in dso for _, dso in chain):
        return "xgboost"
    if any("vennelcore::transformers::" in sym for sym, _ in chain):
        return "transformers"
    sym, dso = chain[0]
    if "kernel" in dso:
        return "kernel"
    if "libframekit" in dso:
        return "framekit"
    if MACHINERY.search(sym):
        return "machinery"
    if "vennel" in dso:
        return "engine"
    return "other"


def main():
    groups = collections.Counter()
    flat = collections.Counter()
    for chain in samples(sys.stdin):
        groups[group_of(chain)] += 1
        flat[chain[0][1].rsplit("/", 1)[-1]] += 1
    total = sum(groups.values())
    if total == 0:
        print("  no samples with call chains")
        return
    order = ["xgboost", "transformers", "kernel", "framekit", "machinery", "engine", "other"]
    print("  by caller: " + ", ".join(f"{g} {100 * groups[g] / total:.1f} %" for g in order))
    print(f"  xgboost plus transformers (by caller): {100 * (groups['xgboost'] + groups['transformers']) / total:.1f} %")
    kernel_leaf = sum(n for dso, n in flat.items() if "kernel" in dso)
    print(f"  kernel, wherever called from: {100 * kernel_leaf / total:.1f} %")
    print("  flat, by the sampled instruction's library:")
    for dso, n in flat.most_common(8):
        print(f"    {100 * n / total:5.1f} % {dso}")
    print(f"  ({total} samples)")


if __name__ == "__main__":
    main()
