"""The measurements of ratios.sh for one unpacked package, run in its folder
with the package's environment: MODULE DATA NAME SUMMARY_TSV. CPUS and
CLIENT_CPUS (taskset lists) come from the environment."""
import glob
import http.client
import importlib
import json
import math
import os
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time

import numpy as np
import pandas as pd
import xgboost as xgb

from timing import CALLS, booster_rows, load

module, data, name, summary = sys.argv[1:5]
PER_CLIENT = int(os.environ.get("PER_CLIENT", "20"))
CLIENTS = [int(c) for c in os.environ.get("CLIENTS", "1 10 50").split()]
CPUS = os.environ.get("CPUS", "0-1")
CLIENT_CPUS = os.environ.get("CLIENT_CPUS", "2-3")


def cpu_list(text):
    out = set()
    for part in text.split(","):
        a, _, b = part.partition("-")
        out.update(range(int(a), int(b or a) + 1))
    return out


line = "%-48s %12s   load %s"
scorer = importlib.import_module(module).Scorer()
names = scorer.get_column_names()
frame = pd.read_csv(data).iloc[:CALLS][names]
lists = frame.astype(object).where(frame.notna(), None).values.tolist()
rows = [dict(zip(names, r)) for r in lists]

# The boosters of the model's members and the rows as each sees them, each
# to predict one row on one thread, as a caller of the library would.
members, unread = [], 0
for model_bytes, (_, values) in scorer._native._library_inputs(scorer._columns(frame)):
    booster = xgb.Booster()
    try:
        booster.load_model(bytearray(model_bytes))
    except xgb.core.XGBoostError:  # a library model that is no booster
        unread += 1
        continue
    booster.set_param({"nthread": 1})
    members.append((booster, np.ascontiguousarray(values, dtype=np.float32)))


def boosters_one_row(i):
    for booster, x in members:
        booster_rows(booster, x[i:i + 1])


def paired_ms(fn, items):
    """The medians of fn over items and of the boosters' one-row predict of
    the same rows, call by call in turn after five warm-up calls of each: a
    virtual host's speed can move 2-3x within minutes, and a ratio holds only
    for figures taken together."""
    for i, item in enumerate(items[:5]):
        fn(item)
        if members:
            boosters_one_row(i)
    own, theirs = [], []
    for i in range(CALLS):
        k = i % len(items)
        t0 = time.perf_counter()
        fn(items[k])
        own.append(time.perf_counter() - t0)
        if members:
            t0 = time.perf_counter()
            boosters_one_row(k)
            theirs.append(time.perf_counter() - t0)
    return 1000 * statistics.median(own), 1000 * statistics.median(theirs) if theirs else None


figures, paired = {}, {}


def measure(key, fn, items, label):
    l0 = load()
    figures[key], paired[key] = paired_ms(fn, items)
    beside = "" if paired[key] is None else "  (boosters %.3f ms)" % paired[key]
    print(line % (label, "%.3f ms%s" % (figures[key], beside), l0))


print("model %s: %d booster(s)%s, %d input columns, in-process on CPUs %s"
      % (name, len(members), " (%d member(s) of no booster left out)" % unread if unread else "", len(names), CPUS))
measure("score", scorer.score, lists, "Scorer.score, median of %d" % CALLS)
if members:
    figures["boosters"] = paired["score"]
expected = [scorer.score(r) for r in lists[:5]]


# The servers, started as the package's scripts start them, on a free port.
def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(script, port):
    log = open("%s.%d.log" % (script, port), "w")
    p = subprocess.Popen(["taskset", "-c", CPUS, "bash", script, str(port)], stdout=log, stderr=subprocess.STDOUT,
                         start_new_session=True)
    for _ in range(600):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return p
        except OSError:
            if p.poll() is not None:
                raise RuntimeError("%s ended: see %s" % (script, log.name))
            time.sleep(0.1)
    raise RuntimeError("%s never listened on %d" % (script, port))


def stop(p):
    try:
        os.killpg(p.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    p.wait()


def json_row(row):
    return {k: (None if isinstance(v, float) and math.isnan(v) else v) for k, v in row.items()}


def rpc_body(i, row):
    return json.dumps({"id": i, "method": "score", "params": {"row": json_row(row)}})


class HttpClient:
    def __init__(self, port, fresh):
        self.port, self.fresh, self.conn = port, fresh, None

    def __call__(self, row):
        if self.conn is None or self.fresh:
            self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
        try:
            self.conn.request("POST", "/rpc", rpc_body(1, row), {"Content-Type": "application/json"})
            r = self.conn.getresponse()
            body = r.read()
        finally:
            if self.fresh:
                self.conn.close()
        if r.status != 200:
            raise Refused("HTTP %d" % r.status) if r.status == 503 else RuntimeError("HTTP %d" % r.status)
        answer = json.loads(body)
        if "error" in answer:
            raise RuntimeError(answer["error"])
        return answer["result"]

    def close(self):
        if self.conn is not None:
            self.conn.close()


class Refused(Exception):
    pass


service = os.path.basename(os.path.dirname(glob.glob(os.path.join("*", "ScoringService.py"))[0]))
sys.path.insert(0, os.getcwd())
ScoringService = importlib.import_module(service + ".ScoringService")
Row = importlib.import_module(service + ".ttypes").Row
member = dict(zip(names, [f[2] for f in Row.thrift_spec if f]))


class TcpClient:
    def __init__(self, port):
        from thrift.protocol import TBinaryProtocol
        from thrift.transport import TSocket, TTransport
        sock = TSocket.TSocket("127.0.0.1", port)
        sock.setTimeout(120000)
        self.transport = TTransport.TBufferedTransport(sock)
        self.client = ScoringService.Client(TBinaryProtocol.TBinaryProtocol(self.transport))
        self.transport.open()

    def __call__(self, row):
        values = {member[k]: v for k, v in row.items() if v is not None and not (isinstance(v, float) and math.isnan(v))}
        return self.client.score(Row(**values), False, False)

    def close(self):
        self.transport.close()


def same(got):
    return all(np.array_equal(np.asarray(g, dtype=float), np.asarray(e, dtype=float)) for g, e in zip(got, expected))


def throughput(make_client, clients):
    """Calls answered per second by `clients` concurrent clients, each on a
    connection of its own making PER_CLIENT calls; and the calls refused or
    failed."""
    counts = {"ok": 0, "refused": 0, "failed": 0}
    lock = threading.Lock()
    gate = threading.Barrier(clients + 1)
    errors = []

    def one(k):
        try:
            c = make_client()
        except Exception as e:
            with lock:
                counts["failed"] += PER_CLIENT
                errors.append("connect: %s" % e)
            gate.wait()
            return
        gate.wait()
        for i in range(PER_CLIENT):
            try:
                c(rows[(k * PER_CLIENT + i) % len(rows)])
                key = "ok"
            except Refused:
                key = "refused"
            except Exception as e:
                key = "failed"
                with lock:
                    errors.append("%s: %s" % (type(e).__name__, e))
                try:
                    c.close()
                    c = make_client()
                except Exception:
                    pass
            with lock:
                counts[key] += 1
        try:
            c.close()
        except Exception:
            pass

    threads = [threading.Thread(target=one, args=(k,)) for k in range(clients)]
    for t in threads:
        t.start()
    gate.wait()
    t0 = time.perf_counter()
    for t in threads:
        t.join()
    wall = time.perf_counter() - t0
    return counts, counts["ok"] / wall, errors[:1]


# The clients run beside the servers, not on their processors.
os.sched_setaffinity(0, cpu_list(CLIENT_CPUS))
rates = []
for script, label in (("run_http_server.sh", "HTTP"), ("run_tcp_server.sh", "TCP")):
    port = free_port()
    p = start(script, port)
    try:
        if label == "HTTP":
            for fresh, key in ((False, "http_kept"), (True, "http_fresh")):
                c = HttpClient(port, fresh)
                if not same([c(r) for r in rows[:5]]):
                    print("  (the HTTP server's scores differ from Scorer.score's)")
                measure(key, c, rows, "HTTP score, %s connection, median" % ("a fresh" if fresh else "a kept"))
                c.close()
            make = lambda: HttpClient(port, False)  # noqa: E731
        else:
            c = TcpClient(port)
            if not same([c(r) for r in rows[:5]]):
                print("  (the TCP server's scores differ from Scorer.score's)")
            measure("tcp", c, rows, "TCP score, a kept connection, median")
            c.close()
            make = lambda: TcpClient(port)  # noqa: E731
        for n in CLIENTS:
            l0 = load()
            counts, rate, err = throughput(make, n)
            total = n * PER_CLIENT
            print(line % ("%s, %d client(s) x %d calls: %d answered, %d refused, %d failed"
                          % (label, n, PER_CLIENT, counts["ok"], counts["refused"], counts["failed"]),
                          "%.0f calls/s" % rate, l0))
            if err:
                print("    first failure: %s" % err[0])
            rates.append("%s %d: %.0f/s%s" % (label, n, rate, "" if counts["ok"] == total else
                                              " (%d of %d answered)" % (counts["ok"], total)))
    finally:
        stop(p)

boost = figures.get("boosters")


def cell(key):
    """A figure and its ratio to the boosters' predict taken beside it."""
    v = figures.get(key)
    if v is None:
        return "-"
    ref = paired.get(key)
    return "%.2f (%.1fx)" % (v, v / ref) if ref else "%.2f" % v


new = not os.path.exists(summary)
with open(summary, "a") as f:
    if new:
        f.write("\t".join(["model", "boosters", "boosters' predict", "Scorer.score", "HTTP kept", "HTTP fresh",
                           "TCP", "throughput (calls/s by clients)"]) + "\n")
    f.write("\t".join([name, str(len(members)), "%.2f" % boost if boost else "-", cell("score"), cell("http_kept"),
                       cell("http_fresh"), cell("tcp"), "; ".join(rates)]) + "\n")
