#!/usr/bin/env python3
"""The ctest phase's wall time as a list schedule of measured test times.

A shared host cannot time `ctest -j N` itself, so this replays per-test times
(ctest's Testing/Temporary/CTestCostData.txt, or "name seconds" lines) on N
slots in the order ctest starts tests on a fresh clone: every test needs one
slot, the next test in order starts as soon as a slot is free. Two orders:

  definition  the order the tests are defined in (ctest's order when no test
              has a cost, i.e. before build/ has any cost data);
  cost        by the COST property, highest first, ties in definition order
              (what ctest does with the costs of cmake/VennelTestCost.cmake).

The definition order and the COST properties come from
`ctest --show-only=json-v1` of a configured build directory.

  bench/system/ctest_schedule.py BUILD_DIR TIMES [--slots 15] [--top 20]
"""
import argparse
import heapq
import json
import subprocess
import sys


def read_times(path):
    times = {}
    with open(path) as f:
        for line in f:
            if line.startswith("---"):  # the failed tests follow
                break
            parts = line.split()
            if len(parts) == 3:  # name runs average-seconds
                times[parts[0]] = float(parts[2])
            elif len(parts) == 2:
                times[parts[0]] = float(parts[1])
    return times


def read_tests(build_dir):
    out = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                         check=True, capture_output=True, text=True).stdout
    tests = []
    for t in json.loads(out)["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        if props.get("DISABLED"):
            continue
        tests.append((t["name"], float(props.get("COST", 0.0))))
    return tests


def makespan(order, times, slots):
    free = [0.0] * slots
    end, last = 0.0, ("", 0.0)
    for name in order:
        start = heapq.heappop(free)
        finish = start + times.get(name, 0.0)
        heapq.heappush(free, finish)
        if finish > end:
            end, last = finish, (name, start)
    return end, last


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build_dir")
    ap.add_argument("times")
    ap.add_argument("--slots", type=int, default=15)
    ap.add_argument("--top", type=int, default=20)
    a = ap.parse_args()
    times = read_times(a.times)
    tests = read_tests(a.build_dir)
    missing = [n for n, _ in tests if n not in times]
    total = sum(times.get(n, 0.0) for n, _ in tests)
    print(f"{len(tests)} tests, {len(missing)} without a time; sum of times {total:.1f} s")
    print(f"longest {a.top}:")
    for n in sorted((n for n, _ in tests), key=lambda n: -times.get(n, 0.0))[:a.top]:
        print(f"  {times.get(n, 0.0):8.2f}  {n}")
    definition = [n for n, _ in tests]
    by_cost = [n for n, _ in sorted(tests, key=lambda t: -t[1])]  # stable: ties keep definition order
    bound = max(total / a.slots, max((times.get(n, 0.0) for n in definition), default=0.0))
    print(f"on {a.slots} slots (lower bound {bound:.1f} s):")
    for label, order in (("definition order", definition), ("cost order", by_cost)):
        end, (name, start) = makespan(order, times, a.slots)
        print(f"  {label:17} {end:8.1f} s   ends with {name}, started at {start:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
