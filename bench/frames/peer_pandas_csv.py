"""pandas' CSV read and write of one file, timed as framekit_bench csv times
framekit's: python3 peer_pandas_csv.py FILE [write]. Prints
"read<TAB>seconds<TAB>bytes<TAB>cpu seconds" and, when asked, the same for
"write".
pandas reads and writes on one thread."""
import os
import sys
import time

import pandas as pd


def main():
    path = sys.argv[1]
    t0, c0 = time.perf_counter(), time.process_time()
    frame = pd.read_csv(path)
    t, c = time.perf_counter() - t0, time.process_time() - c0
    print(f"read\t{t:.6f}\t{os.path.getsize(path)}\t{c:.6f}", flush=True)
    if len(sys.argv) > 2 and sys.argv[2] == "write":
        out = path + ".pd.out"
        t0, c0 = time.perf_counter(), time.process_time()
        frame.to_csv(out, index=False)
        t, c = time.perf_counter() - t0, time.process_time() - c0
        print(f"write\t{t:.6f}\t{os.path.getsize(out)}\t{c:.6f}", flush=True)
        os.remove(out)


if __name__ == "__main__":
    main()
