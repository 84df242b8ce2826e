"""pandas' CSV read and write of one file, timed as framekit_bench csv times
framekit's: python3 peer_pandas_csv.py FILE [write]. Prints
"read<TAB>seconds<TAB>bytes" and, when asked, "write<TAB>seconds<TAB>bytes".
pandas reads and writes on one thread."""
import os
import sys
import time

import pandas as pd


def main():
    path = sys.argv[1]
    t0 = time.perf_counter()
    frame = pd.read_csv(path)
    print(f"read\t{time.perf_counter() - t0:.6f}\t{os.path.getsize(path)}", flush=True)
    if len(sys.argv) > 2 and sys.argv[2] == "write":
        out = path + ".pd.out"
        t0 = time.perf_counter()
        frame.to_csv(out, index=False)
        print(f"write\t{time.perf_counter() - t0:.6f}\t{os.path.getsize(out)}", flush=True)
        os.remove(out)


if __name__ == "__main__":
    main()
