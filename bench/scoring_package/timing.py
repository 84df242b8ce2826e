"""What the scoring benches share: the host load and a call's median time."""
import os
import statistics
import time

CALLS = int(os.environ.get("CALLS", "200"))


def load():
    """The host's 1-, 5- and 15-minute loads."""
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def median_ms(fn, items):
    """The median milliseconds of CALLS calls of fn over items in turn, after five warm-up calls."""
    for item in items[:5]:
        fn(item)
    times = []
    for i in range(CALLS):
        item = items[i % len(items)]
        t0 = time.perf_counter()
        fn(item)
        times.append(time.perf_counter() - t0)
    return 1000 * statistics.median(times)
