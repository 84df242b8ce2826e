#!/usr/bin/env bash
# The standalone scoring package end to end, for scoring_package_test.cpp:
#   scoring_package_run.sh VENNEL TEMPLATE_DIR WORK_DIR
# An experiment on a small binary problem with a planted credential in its
# settings and one more in its summary; its package built, unpacked
# elsewhere, and run: the in-process example, the engine's test predictions
# against the package's, then the HTTP and TCP servers with their clients on
# 127.0.0.1:9090. Prints marker lines the test looks for.
set -euo pipefail
V=$1 T=$2 W=$3
cd "$W"
export TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data VENNEL_SCORER_TEMPLATE_DIR=$T
secret="pw$$Qx7"
echo a,b,c,y >train.csv
for i in $(seq 1 300); do echo "$i,$((i % 7)),c$((i % 3)),$(((i % 7 + i % 3) > 4 ? 1 : 0))" >>train.csv; done
tail -n 30 train.csv | cut -d, -f1-3 | sed '1i a,b,c' >test.csv
TORVANE_MAKE_PYTHON_SCORING_PIPELINE=true "$V" experiment --train train.csv --test test.csv -y y --seed 1 \
  --accuracy 1 --time 1 --interpretability 8 --experiment-id pkg --config-overrides "redis_pwd = \"$secret\"" \
  >experiment.log 2>&1
E=data/vennel_experiment_pkg
echo "from the experiment: $(ls $E/scoring_pipeline)"
# The modes of the files in a package, as unpacking it under umask 022 makes them.
modes() { stat -c %a "$@" | sort -u | paste -sd ' '; }
# The experiment's own package, which took its summary in afterwards, unpacks
# as it was built.
mkdir first && (cd first && umask 022 && unzip -q "../$E/scoring_pipeline/scorer.zip")
P=first/scoring-pipeline
echo "first package modes: model $(modes $P/scoring_vennel_experiment_pkg/*.pickle)" \
  "wheel $(modes $P/scoring_vennel_experiment_pkg-*.whl) script $(modes $P/run_example.sh) folder $(modes $P)"
rm -rf first
sed -i "s/{/{\"planted\": \"${secret}S\", /" $E/summary.json
"$V" build-scoring-pipeline --model $E/fitted_model.pickle 2>&1 | tail -n 1
# Built by a user with a home of their own: pip keeps nothing of it there.
mkdir home
env -u PIP_CACHE_DIR HOME="$PWD/home" XDG_CACHE_HOME="$PWD/home/.cache" \
  "$V" build-scoring-pipeline --model $E/fitted_model.pickle --force >build.log 2>&1
echo "pip cache files: $(find home/.cache -type f 2>/dev/null | wc -l)"
echo "archive: $(ls $E/scoring_pipeline)"
mkdir unpacked && cd unpacked && (umask 022 && unzip -q "../$E/scoring_pipeline/scorer.zip")
for f in $(find . -type f); do
  { cat "$f"; unzip -p "$f" 2>/dev/null || true; gzip -dc <"$f" 2>/dev/null || true; } | grep -a -q "$secret" && echo "LEAK $f"
done
cd scoring-pipeline
(umask 022 && bash run_example.sh >example.out 2>&1) && echo "example ran"
# The model files are their owner's alone wherever the package puts them: in
# the folder, in the module's wheel (the wheel's own file too) and in the
# environment run_example.sh installed under umask 022.
echo "model modes: folder $(modes scoring_vennel_experiment_pkg/*.pickle)" \
  "wheel file $(modes scoring_vennel_experiment_pkg-*.whl) wheel $(python3 -c 'import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(" ".join(sorted({oct(i.external_attr >> 16 & 0o777)[2:] for i in z.infolist() if i.filename.endswith(".pickle")})))' \
  scoring_vennel_experiment_pkg-*.whl)" \
  "installed $(modes $(find env -name '*.pickle' -path '*scoring_vennel_experiment_pkg*'))"
# A setting overridden from the environment is the engine's console line, on
# standard error: the caller's standard output holds only its own prints.
TORVANE_MAX_CORES=2 env/bin/python -c 'from scoring_vennel_experiment_pkg import Scorer
s = Scorer()
given = {"a": 1, "b": 2, "c": "c1"}
print(s.score([given[n] for n in s.get_column_names()]))' >answer.out 2>answer.err
echo "answer alone on stdout: $(grep -c . answer.out) $(grep -c '^\[' answer.out)," \
  "override on stderr: $(grep -c 'Overriding variable from environment: TORVANE_MAX_CORES = 2' answer.err)"
# Score lines are lists of numbers; pandas' "[n rows x m columns]" footer is not one.
grep -cE '^\[-?[0-9.]+(e[-+]?[0-9]+)?(,|\])' example.out | sed 's/^/single rows: /'
# The package's batch scores of the test file against the engine's own.
source env/bin/activate
PYTHONPATH=. python - "../../test.csv" "../../$E/test_preds.csv" <<'PY'
import sys
import numpy as np
import pandas as pd
from scoring_vennel_experiment_pkg import Scorer
s = Scorer()
test = pd.read_csv(sys.argv[1])
got = s.score_batch(test)
want = pd.read_csv(sys.argv[2])
print("columns:", list(got.columns), list(want.columns))
print("largest difference:", "within 1e-6" if np.abs(got.values - want.values).max() <= 1e-6 else np.abs(got.values - want.values).max())
# A row holds the scorer's columns, in its order; a frame may hold more.
cols = s.get_column_names()
row = s.score(test.loc[0, cols].tolist())
print("row equals batch:", bool(np.allclose(row, got.values[0], atol=1e-9)))
# A row given as a mapping names its columns, in any order, by their names in
# the data, as a server's row does; keys of no input column are not read.
listed = test.loc[0, cols].tolist()
mapped = dict(reversed(list(zip(cols, listed))))
print("mapping row equals list row:", s.score(mapped) == s.score(listed),
      s.score(dict(mapped, zz="unread")) == s.score(listed))
try:
    s.score({n: v for n, v in mapped.items() if n != "b"})
except ValueError as e:
    print("mapping row refused:", e)
# A text's blanks are part of it in a row as in a frame (an unseen level).
spaced = test.assign(c=" " + test["c"])
print("spaced text row equals batch:", bool(np.allclose(s.score(spaced.loc[0, cols].tolist()),
                                                       s.score_batch(spaced).values[0], atol=1e-9)),
      "differs from unspaced:", not np.allclose(s.score_batch(spaced).values, got.values))
extra = test.assign(zz="unread")
print("extra column ignored:", bool(np.array_equal(s.score_batch(extra).values, got.values)))
margins = s.score_batch(test, output_margin=True).values.reshape(-1)
contribs = s.score_batch(test, pred_contribs=True).values.sum(axis=1)
print("contributions sum to margins:", bool(np.allclose(contribs, margins, atol=1e-4)))
# What score() refuses, score_batch refuses too, with the same words. The
# models of both packaged tuning settings read b and c.
texted = test.astype({"b": object})
texted.loc[texted.index[1], "b"] = "oops"
huge = test.astype({"b": float})
huge.loc[huge.index[1], "b"] = 1e300
# Digits of another script, and times, are no numbers either (pandas reads
# a time as its nanoseconds).
wide = test.astype({"b": object})
wide.loc[wide.index[1], "b"] = "\uff12"
timed = test.assign(b=pd.Timestamp("2020-01-01"))
for name, frame in (("absent", test.drop(columns=["c", "b"])), ("text", texted), ("huge", huge),
                    ("wide digit", wide), ("time", timed),
                    ("empty", test.iloc[:0]), ("repeated", pd.concat([test, test[["b"]]], axis=1))):
    try:
        s.score_batch(frame)
        print("batch", name, "scored")
    except ValueError as e:
        print("batch", name, "refused:", e)
    if name in ("text", "huge", "wide digit", "time"):
        try:
            s.score(frame.loc[frame.index[1], cols].tolist())
            print("row", name, "scored")
        except ValueError as e:
            print("row", name, "refused:", e)
# The engine's own CSV scoring (the server's ICE rows) refuses a repeat too.
try:
    s._native.score_csv("b,c,b\n2,c1,3\n", False, False)
    print("csv repeated scored")
except ValueError as e:
    print("csv repeated refused:", e)
try:
    s.score(test.iloc[0].tolist() + [1])
except ValueError as e:
    print("row too long refused:", e)
# Every text of an infinity is missing under the markers "inf" and "-inf",
# in a row and in a frame, as the engine and vexo-runtime read it.
texts = ["Inf", "Infinity", "+inf", "1e309", "1e400", "inf", "-Infinity", "-1e309", "-1e400"]
blank = test.loc[test.index[0], cols].copy()
blank["b"] = None
inf_rows = [test.loc[test.index[0], cols].copy() for _ in texts]
for r, t in zip(inf_rows, texts):
    r["b"] = t
frame = pd.DataFrame(inf_rows).astype({"b": object})
print("infinity texts missing:", all(np.array_equal(s.score(r.tolist()), s.score(blank.tolist())) for r in inf_rows),
      bool((s.score_batch(frame).values == s.score(blank.tolist())).all()))
PY
deactivate
wait_port() { for _ in $(seq 1 120); do (echo >/dev/tcp/127.0.0.1/9090) 2>/dev/null && return 0; sleep 0.5; done; return 1; }
port_free() { for _ in $(seq 1 120); do (echo >/dev/tcp/127.0.0.1/9090) 2>/dev/null || return 0; sleep 0.5; done; return 1; }
stop() { kill -- -"$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; port_free; }
servers=()
trap 'for p in "${servers[@]}"; do kill -- -"$p" 2>/dev/null || true; done' EXIT
# The servers' port is one for the whole host: runs of these tests take turns there.
exec 9>"${TMPDIR:-/tmp}/vennel_scoring_port_9090.lock"
flock 9
port_free
setsid bash run_http_server.sh 9>&- >http_server.out 2>&1 &
http=$!
servers+=("$http")
wait_port && echo "http server up"
bash run_http_client.sh 2>/dev/null | grep -o '"result": \[[^]]*\]' | head -n 6 | sed 's/^/http /'
curl -s http://127.0.0.1:9090/rpc --data '{"id": 7, "method": "get_target_labels", "params": {}}' | sed 's/^/http labels /'
echo
curl -s http://127.0.0.1:9090/rpc --data '{"id": 8, "method": "score_batch", "params": {"rows": [{"a": NaN, "b": 2, "c": "c1"}], "output_margin": false, "pred_contribs": false}}' | sed 's/^/http nan /'
echo
curl -s http://127.0.0.1:9090/rpc --data '{"id": 9, "method": "score", "params": {"row": {"a": 1, "c": "c1"}}}' | sed 's/^/http no key /'
echo
for row in '{"a": 1, "b": "oops", "c": "c1"}' '{"a": 1, "b": 1e300, "c": "c1"}' '{"a": 1, "b": 2, "c": "c1", "zz": "unread"}'; do
  curl -s http://127.0.0.1:9090/rpc --data '{"id": 10, "method": "score_batch", "params": {"rows": ['"$row"']}}' | sed 's/^/http batch /'
  echo
  curl -s http://127.0.0.1:9090/rpc --data '{"id": 11, "method": "score", "params": {"row": '"$row"'}}' | sed 's/^/http row /'
  echo
done
head -c 70000000 /dev/zero | curl -s -o /dev/null -w '%{http_code}\n' --data-binary @- http://127.0.0.1:9090/rpc | sed 's/^/http too large /'
echo
# A body over 8 KiB that curl names a form is the JSON request all the same.
python3 -c 'import json; print(json.dumps({"id": 12, "method": "score_batch", "params": {"rows": [{"a": i, "b": 2, "c": "c1"} for i in range(100)]}}))' >batch100.json
curl -s http://127.0.0.1:9090/rpc --data-binary @batch100.json |
  python3 -c 'import json, sys; print("http form batch of", len(json.load(sys.stdin)["result"]), "rows")'
# 50 clients at once, 3 calls each, a row of its own: all wait their turn
# and are answered as each alone.
python3 - <<'PY'
import json, threading, urllib.request
def call(i):
    body = json.dumps({"id": 13, "method": "score", "params": {"row": {"a": i, "b": 2, "c": "c1"}}}).encode()
    return json.loads(urllib.request.urlopen("http://127.0.0.1:9090/rpc", data=body, timeout=60).read())["result"]
alone = [call(i) for i in range(50)]
answered = []
def client(i):
    for _ in range(3):
        try:
            answered.append(call(i) == alone[i])
        except Exception as e:
            print("http client failed:", e)
threads = [threading.Thread(target=client, args=(i,)) for i in range(50)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print("http 50 clients: %d of 150 answered, %d as alone" % (len(answered), sum(answered)))
PY
stop $http
# The HTTP server under slow clients, on a port of its own with a one-second
# request limit: clients that drip their headers are cut at the limit, they
# hold no worker while they do, and with 100 more holding connections a
# request of their own address is answered all the while.
source http_server_env/bin/activate
python - <<'PY'
import json, re, socket, threading, time, urllib.request
from vennel import serve_http
probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
threading.Thread(target=serve_http, args=(lambda body: json.dumps({"got": len(body)}), "127.0.0.1", port),
                 kwargs={"request_limit": 1.0}, daemon=True).start()
for _ in range(100):
    try:
        socket.create_connection(("127.0.0.1", port)).close()
        break
    except OSError:
        time.sleep(0.1)
answers = {}
def slow(i, source):
    s = socket.socket()
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    s.settimeout(0.2)
    s.sendall(b"POST /rpc HTTP/1.1\r\nHost: x\r\n")
    got = b""
    for _ in range(50):
        try:
            got = s.recv(100)
            break
        except socket.timeout:
            s.sendall(b"a")
        except ConnectionResetError:
            got = b"reset"
            break
    answers[i] = got.split(b"\r\n")[0].decode()
    s.close()
threads = [threading.Thread(target=slow, args=(i, "127.0.0.2" if i < 6 else "127.0.0.1")) for i in range(9)]
for t in threads:
    t.start()
held = []
for _ in range(100):
    h = socket.create_connection(("127.0.0.1", port))
    h.sendall(b"POST /rpc HTTP/1.1\r\nHost: x\r\n")
    held.append(h)
time.sleep(0.3)
reply = urllib.request.urlopen("http://127.0.0.1:%d/rpc" % port, data=b"{}", timeout=10).read().decode()
print("http under slow clients", reply)
for t in threads:
    t.join()
for h in held:
    h.close()
print("http slow clients cut", sum(a.startswith("HTTP/1.1 400") for a in answers.values()))
print("http slow clients refused", sum(a.startswith("HTTP/1.1 503") for a in answers.values()))
# A chunked body over the limit is refused naming it, and the connection's
# next request is answered.
probe = socket.socket()
probe.bind(("127.0.0.1", 0))
small = probe.getsockname()[1]
probe.close()
threading.Thread(target=serve_http, args=(lambda body: json.dumps({"got": len(body)}), "127.0.0.1", small),
                 kwargs={"body_limit": 1000}, daemon=True).start()
for _ in range(100):
    try:
        s = socket.create_connection(("127.0.0.1", small))
        break
    except OSError:
        time.sleep(0.1)
s.settimeout(5)
chunk = b"258\r\n" + b"x" * 600 + b"\r\n"
s.sendall(b"POST /rpc HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk * 2 + b"0\r\n\r\n" +
          b"POST /rpc HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}")
got = b""
while True:
    d = s.recv(65536)
    if not d:
        break
    got += d
s.close()
print("http chunked over the limit:", " ".join(re.findall(r"HTTP/1\.1 \d+|\{[^{}]*\}", got.decode())))
PY
deactivate
setsid bash run_tcp_server.sh 9>&- >tcp_server.out 2>&1 &
tcp=$!
servers+=("$tcp")
wait_port && echo "tcp server up"
bash run_tcp_client.sh 2>&1 | tail -n 2 | sed 's/^/tcp /'
# 100 idle connections and calls that never finish, of the client's own
# address, hold no slot its calls need: it is answered all the while.
python3 - <<'PY' &
import socket, time
held = [socket.create_connection(("127.0.0.1", 9090)) for _ in range(100)]
for s in held[::10]:
    try:
        s.sendall(b"\x80\x01")
    except OSError:  # pushed out to make room for a later one
        pass
time.sleep(30)
PY
holders=$!
sleep 2
bash run_tcp_client.sh 2>&1 | tail -n 1 | sed 's/^/tcp under slow clients /'
kill $holders 2>/dev/null || true
wait $holders 2>/dev/null || true
bash run_tcp_client.sh 2>&1 | tail -n 1 | sed 's/^/tcp again /'
# 50 clients at once, 3 calls each, a row of its own: all wait their turn
# and are answered as each alone.
PYTHONPATH=. tcp_client_env/bin/python - <<'PY'
import glob, importlib, os, threading
from thrift.protocol import TBinaryProtocol
from thrift.transport import TSocket, TTransport
service = os.path.basename(os.path.dirname(glob.glob(os.path.join("*", "ScoringService.py"))[0]))
ScoringService = importlib.import_module(service + ".ScoringService")
Row = importlib.import_module(service + ".ttypes").Row
def connect():
    transport = TTransport.TBufferedTransport(TSocket.TSocket("127.0.0.1", 9090))
    transport.open()
    return transport, ScoringService.Client(TBinaryProtocol.TBinaryProtocol(transport))
transport, c = connect()
member = dict(zip(c.get_column_names(), [f[2] for f in Row.thrift_spec if f]))
def row(i):
    return Row(**{member[k]: v for k, v in {"a": float(i), "b": 2.0, "c": "c1"}.items() if k in member})
alone = [c.score(row(i), False, False) for i in range(50)]
transport.close()
answered = []
def client(i):
    transport = None
    try:
        transport, c = connect()
        for _ in range(3):
            answered.append(c.score(row(i), False, False) == alone[i])
    except Exception as e:
        print("tcp client failed:", e)
    if transport:
        transport.close()
threads = [threading.Thread(target=client, args=(i,)) for i in range(50)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print("tcp 50 clients: %d of 150 answered, %d as alone" % (len(answered), sum(answered)))
PY
# A row the scorer refuses is answered with the scorer's words, as over HTTP;
# an infinity is missing, as in a frame.
PYTHONPATH=. tcp_client_env/bin/python - <<'PY'
import glob, importlib, os
from thrift.Thrift import TApplicationException
from thrift.protocol import TBinaryProtocol
from thrift.transport import TSocket, TTransport
service = os.path.basename(os.path.dirname(glob.glob(os.path.join("*", "ScoringService.py"))[0]))
ScoringService = importlib.import_module(service + ".ScoringService")
Row = importlib.import_module(service + ".ttypes").Row
transport = TTransport.TBufferedTransport(TSocket.TSocket("127.0.0.1", 9090))
client = ScoringService.Client(TBinaryProtocol.TBinaryProtocol(transport))
transport.open()
# The row record's members, in the order of the input columns.
member = dict(zip(client.get_column_names(), [f[2] for f in Row.thrift_spec if f]))
def row(**values):
    return Row(**{member[k]: v for k, v in values.items() if k in member})
for name, b in (("huge", 1e300), ("inf", float("inf"))):
    try:
        print("tcp row", name, "scored",
              client.score(row(a=1, b=b, c="c1"), False, False) == client.score(row(a=1, c="c1"), False, False))
    except TApplicationException as e:
        print("tcp row", name, "refused:", e.message)
transport.close()
PY
# Another local user (nobody) keeps 16 calls with contributions of 600 rows
# each under way, one per connection, one after the other; the user who
# started the server still has all of its calls answered meanwhile.
service_dir=$(dirname "$(ls ./*/ScoringService.py | head -n 1)")
setpriv --reuid=nobody --regid=nogroup --clear-groups env PYTHONPATH="$PWD" /usr/bin/python3 - "$(basename "$service_dir")" \
  >other_user.out 2>&1 <<'PY' &
import importlib, sys, threading, time
from thrift.protocol import TBinaryProtocol
from thrift.transport import TSocket, TTransport
ScoringService = importlib.import_module(sys.argv[1] + ".ScoringService")
Row = importlib.import_module(sys.argv[1] + ".ttypes").Row
def client():
    t = TTransport.TBufferedTransport(TSocket.TSocket("127.0.0.1", 9090))
    t.open()
    return t, ScoringService.Client(TBinaryProtocol.TBinaryProtocol(t))
t, c = client()
names = c.get_column_names()
t.close()
member = dict(zip(names, [f[2] for f in Row.thrift_spec if f]))
def row(**values):
    return Row(**{member[k]: v for k, v in values.items() if k in member})
rows = [row(a=float(i), b=float(i % 7), c="c%d" % (i % 3)) for i in range(600)]
end = time.monotonic() + 25
def hammer():
    while time.monotonic() < end:
        try:
            t, c = client()
            c.score_batch(rows, False, True)
            t.close()
        except Exception:
            time.sleep(0.01)
threads = [threading.Thread(target=hammer) for _ in range(16)]
for th in threads:
    th.start()
for th in threads:
    th.join()
PY
other=$!
sleep 5
PYTHONPATH=. tcp_client_env/bin/python - <<'PY'
import glob, importlib, os
from thrift.protocol import TBinaryProtocol
from thrift.transport import TSocket, TTransport
service = os.path.basename(os.path.dirname(glob.glob(os.path.join("*", "ScoringService.py"))[0]))
ScoringService = importlib.import_module(service + ".ScoringService")
Row = importlib.import_module(service + ".ttypes").Row
answered = 0
for _ in range(20):
    transport = TTransport.TBufferedTransport(TSocket.TSocket("127.0.0.1", 9090))
    try:
        transport.open()
        client = ScoringService.Client(TBinaryProtocol.TBinaryProtocol(transport))
        member = dict(zip(client.get_column_names(), [f[2] for f in Row.thrift_spec if f]))
        values = {"a": 1.0, "b": 2.0, "c": "c1"}
        client.score(Row(**{member[k]: v for k, v in values.items() if k in member}), False, False)
        answered += 1
    except Exception as e:
        print("tcp owner call failed:", e)
    transport.close()
print("tcp owner beside another user: %d of 20 answered" % answered)
PY
wait $other
stop $tcp
