#!/usr/bin/env bash
# The standalone scoring package as a new user meets it, for
# scoring_package_user_test.cpp:
#   scoring_package_user_run.sh VENNEL TEMPLATE_DIR WORK_DIR
# An experiment on two numeric columns (one, "p.q", named "p_q" in
# training) and a text; its package built, unpacked, installed by the
# README's own command lines in a fresh environment; rows given as a pandas
# Series, rows naming a column twice, HTTP requests the server refuses and
# raw Thrift calls with a field of the wrong type, the servers on ports of
# their own given as their argument. Prints marker lines the test looks for.
set -euo pipefail
V=$1 T=$2 W=$3
cd "$W"
export TORVANE_DISK_LIMIT_GB=0 TORVANE_DATA_DIRECTORY=$PWD/data VENNEL_SCORER_TEMPLATE_DIR=$T TORVANE_MAX_CORES=2
echo "p.q,r,c,y" >train.csv
for i in $(seq 1 400); do
  echo "$((i % 7)),$((i % 5)),c$((i % 3)),$((((i % 7) * 2 + (i % 5) + (i % 3)) > 8 ? 1 : 0))" >>train.csv
done
"$V" experiment --train train.csv -y y --seed 1 --accuracy 1 --time 1 --interpretability 8 --experiment-id user \
  >experiment.log 2>&1
E=data/vennel_experiment_user
# interpret-ts is for time series: this one is none, and it says so.
{ "$V" interpret-ts --experiment user 2>&1 || true; } | tail -n 1 | sed 's/^/interpret-ts: /'
# A package of an experiment folder whose model file is gone names the file.
mkdir -p data/vennel_experiment_gone
cp $E/schema.pickle data/vennel_experiment_gone/
{ "$V" build-scoring-pipeline --model data/vennel_experiment_gone/fitted_model.pickle 2>&1 || true; } | tail -n 1 |
  sed "s|$PWD/||; s/^/missing model: /"
"$V" build-scoring-pipeline --model $E/fitted_model.pickle >build.log 2>&1
mkdir unpacked && cd unpacked && unzip -q "../$E/scoring_pipeline/scorer.zip" && cd scoring-pipeline
echo "requirements: $(paste -sd ' ' requirements.txt)"
for w in *.whl; do
  echo "requires of ${w%%-*}: $(unzip -p "$w" '*.dist-info/METADATA' | sed -n 's/^Requires-Dist: //p' | paste -sd ' ')"
done
# The README's command lines ("    $ ..."), as written, in this folder.
grep '^    \$ ' README.txt | sed 's/^    \$ //' >readme_steps.sh
echo "readme steps: $(grep -c . readme_steps.sh)"
bash -e readme_steps.sh >readme_steps.out 2>&1 && echo "readme steps ran"
# Without the system's packages the install stops at once, naming what it lacks.
/usr/bin/python3 -m venv bare
{ bare/bin/pip install --no-index -r requirements.txt 2>&1 || true; } | grep -o 'No matching distribution found for [a-z]*' |
  sed 's/^/bare environment: /'
# Rows in process: a Series is read by its index, in any order; a column
# named by both its names is refused.
env/bin/python - <<'PY' 2>/dev/null
import pandas as pd
from scoring_vennel_experiment_user import Scorer
s = Scorer()
print("columns:", s.get_column_names(), [c["name"] for c in s._inputs])
frame = pd.DataFrame({"p.q": [6.0], "r": [0.0], "c": ["c0"]})
as_list = s.score(frame.loc[0, s.get_column_names()].tolist())
print("series in frame order:", s.score(frame.loc[0]) == as_list)
print("series in another order:", s.score(frame[["r", "p.q", "c"]].loc[0]) == as_list)
print("series by training names:", s.score(pd.Series({"c": "c0", "p_q": 6.0, "r": 0.0})) == as_list)
print("swapped list differs:", s.score([0.0, 6.0, "c0"]) != as_list)
for what, row in (("dict", {"p.q": 6.0, "p_q": 1.0, "r": 0.0, "c": "c0"}),
                  ("series", pd.Series({"p.q": 6.0, "p_q": 1.0, "r": 0.0, "c": "c0"}))):
    try:
        s.score(row)
        print(what, "named twice scored")
    except ValueError as e:
        print(what, "named twice refused:", e)
try:
    s.score_batch(frame.assign(p_q=1.0))
    print("frame named twice scored")
except ValueError as e:
    print("frame named twice refused:", e)
PY
free_port() { /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 1 120); do (echo >/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0; sleep 0.5; done; return 1; }
servers=()
trap 'for p in "${servers[@]}"; do kill -- -"$p" 2>/dev/null || true; done' EXIT
http_port=$(free_port)
setsid bash run_http_server.sh "$http_port" >http_server.out 2>&1 &
servers+=("$!")
wait_port "$http_port" && echo "http server up on its port"
ask() {  # WHAT BODY: the answer's status and text
  printf '%s' "$2" | curl -s -w ' %{http_code}\n' "http://127.0.0.1:$http_port/rpc" --data-binary @- | sed "s/^/http $1: /"
}
ask "no method" '{"id": 1, "method": "nosuch", "params": {}}'
ask "no json" 'nojson'
ask "not utf-8" "$(printf '{"id": 2, "method": "score", "params": {"row": {"p.q": 1, "r": 1, "c": "\xff"}}}')"
ask "bad params" '{"id": 3, "method": "score", "params": {"rows": []}}'
ask "named twice" '{"id": 4, "method": "score", "params": {"row": {"p.q": 6, "p_q": 1, "r": 0, "c": "c0"}}}'
ask "refused row" '{"id": 5, "method": "score", "params": {"row": {"p.q": "oops", "r": 0, "c": "c0"}}}'
ask "list row" '{"id": 6, "method": "score", "params": {"row": [6, 0, "c0"]}}'
ask "object row" '{"id": 7, "method": "score", "params": {"row": {"c": "c0", "r": 0, "p.q": 6}}}'
ask "list batch" '{"id": 8, "method": "score_batch", "params": {"rows": [[6, 0, "c0"], {"c": "c0", "r": 0, "p_q": 6}]}}'
ask "short list" '{"id": 9, "method": "score", "params": {"row": [6, 0]}}'
tcp_port=$(free_port)
setsid bash run_tcp_server.sh "$tcp_port" >tcp_server.out 2>&1 &
servers+=("$!")
wait_port "$tcp_port" && echo "tcp server up on its port"
bash run_tcp_client.sh "$tcp_port" 2>&1 | tail -n 1 | cut -c1-2 | sed 's/^/tcp client on the port: /'
# Raw Thrift calls of score: a row whose fields are sent with types other
# than the service declares is refused naming them; the connection goes on.
PYTHONPATH=. tcp_client_env/bin/python - "$tcp_port" <<'PY'
import glob, importlib, os, sys
from thrift.Thrift import TApplicationException, TMessageType, TType
from thrift.protocol import TBinaryProtocol
from thrift.transport import TSocket, TTransport
service = os.path.basename(os.path.dirname(glob.glob(os.path.join("*", "ScoringService.py"))[0]))
ScoringService = importlib.import_module(service + ".ScoringService")
Row = importlib.import_module(service + ".ttypes").Row
fields = {f[2]: f[0] for f in Row.thrift_spec if f}
transport = TTransport.TBufferedTransport(TSocket.TSocket("127.0.0.1", int(sys.argv[1])))
transport.open()
p = TBinaryProtocol.TBinaryProtocol(transport)
client = ScoringService.Client(p)
write = {TType.STRING: p.writeString, TType.DOUBLE: p.writeDouble, TType.I64: p.writeI64}
def score(values):
    p.writeMessageBegin("score", TMessageType.CALL, 1)
    p.writeStructBegin("score_args")
    p.writeFieldBegin("row", TType.STRUCT, 1)
    p.writeStructBegin("Row")
    for member, (ftype, value) in values.items():
        p.writeFieldBegin(member, ftype, fields[member])
        write[ftype](value)
        p.writeFieldEnd()
    p.writeFieldStop()
    p.writeStructEnd()
    p.writeFieldEnd()
    p.writeFieldStop()
    p.writeStructEnd()
    p.writeMessageEnd()
    transport.flush()
    try:
        return client.recv_score()
    except TApplicationException as e:
        return "refused: " + e.message
good = {"pQ": (TType.DOUBLE, 6.0), "r": (TType.DOUBLE, 0.0), "c": (TType.STRING, "c0")}
first = score(good)
print("tcp text in a number:", score(dict(good, pQ=(TType.STRING, "abc"))))
print("tcp number in a text:", score(dict(good, c=(TType.I64, 5))))
print("tcp scored after:", score(good) == first)
transport.close()
PY
