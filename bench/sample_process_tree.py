#!/usr/bin/python3
"""Samples a process tree until its root ends, for the timing benches.

    sample_process_tree.py ROOT_PID OUT.tsv [--every SECONDS] [--with-root] [--with-children-ticks]

One line per process of the tree and sample: time, pid, CPU ticks (user and
system; with --with-children-ticks also those of its waited-for children),
parent pid and process title (argv[0], which the engine's processes set to
their stage). The root itself is listed only with --with-root.
"""
import argparse
import os
import time


def main():
    a = argparse.ArgumentParser()
    a.add_argument("root", type=int)
    a.add_argument("out")
    a.add_argument("--every", type=float, default=0.05)
    a.add_argument("--with-root", action="store_true")
    a.add_argument("--with-children-ticks", action="store_true")
    args = a.parse_args()
    last_tick = 15 if args.with_children_ticks else 13
    with open(args.out, "w") as out:
        while os.path.exists(f"/proc/{args.root}"):
            t = time.time()
            stat = {}
            for p in os.listdir("/proc"):
                if p.isdigit():
                    try:
                        f = open(f"/proc/{p}/stat").read().rsplit(")", 1)[1].split()
                    except OSError:
                        continue
                    stat[int(p)] = (int(f[1]), sum(int(v) for v in f[11:last_tick]))
            tree, grew = {args.root}, True
            while grew:
                grew = False
                for p, (pp, _) in stat.items():
                    if pp in tree and p not in tree:
                        tree.add(p)
                        grew = True
            listed = tree if args.with_root else tree - {args.root}
            for p in sorted(listed):
                if p not in stat:
                    continue
                try:
                    title = open(f"/proc/{p}/cmdline", "rb").read().split(b"\0")[0].decode(errors="replace")
                except OSError:
                    continue
                out.write(f"{t:.3f}\t{p}\t{stat[p][1]}\t{stat[p][0]}\t{title}\n")
            out.flush()
            time.sleep(max(0.0, args.every - (time.time() - t)))


if __name__ == "__main__":
    main()
