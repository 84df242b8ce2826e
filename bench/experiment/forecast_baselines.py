#!/usr/bin/python3
"""Forecasts of the engine at default knobs beside simple baselines.

    CORES=4 /usr/bin/python3 bench/experiment/forecast_baselines.py [build dir]   (default build/release)

Three public series from R's datasets package, written to bench/experiment/forecast_data/
(R's AirPassengers and co2, monthly; airquality's daily Temp, May-September
1973). Each holds out its last `horizon` periods as the test set. The engine
runs `vennel experiment --time-column date --forecast-horizon horizon` at
default knobs; beside it:

  seasonal naive        the value one season earlier (12 months, 7 days)
  seasonal naive+drift  the same plus the change between the last two seasons
  xgboost lags          python3-xgboost on lags horizon .. horizon + season - 1
                        and the month or weekday, one model for the horizon

Each experiment runs at CORES cores (TORVANE_MAX_CORES, default 4) and SEED
(default 1234), the xgboost baseline on as many threads; SERIES (names, comma-separated) runs some of the series only;
WORK (a new folder) keeps the experiments there.
Prints the cores and seed, then RMSE and MAPE per series and method, and the
engine's wall time.
Needs Debian's python3-pandas, python3-numpy and python3-xgboost.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd
import xgboost as xgb

HERE = os.path.dirname(os.path.abspath(__file__))
SERIES = [
    # name, file, season, horizon, unit
    ("air_passengers", "air_passengers.csv", 12, 12, "month"),
    ("co2", "co2.csv", 12, 24, "month"),
    ("airquality_temp", "airquality_temp.csv", 7, 14, "day"),
]
SEED = int(os.environ.get("SEED", "1234"))
CORES = int(os.environ.get("CORES", "4"))


def rmse(y, p):
    return float(np.sqrt(np.mean((np.asarray(y) - np.asarray(p)) ** 2)))


def mape(y, p):
    y, p = np.asarray(y, float), np.asarray(p, float)
    return float(np.mean(np.abs((y - p) / y)) * 100)


def seasonal_naive(train, horizon, season, drift):
    last = train[-season:]
    out = np.array([last[h % season] for h in range(horizon)], float)
    if drift and len(train) >= 2 * season:
        step = np.mean(train[-season:]) - np.mean(train[-2 * season:-season])
        out += step * (np.arange(horizon) // season + 1)
    return out


def lag_frame(values, dates, horizon, season, unit):
    df = pd.DataFrame({"y": values})
    for k in range(horizon, horizon + season):
        df[f"lag{k}"] = df["y"].shift(k)
    df["part"] = dates.dt.month if unit == "month" else dates.dt.dayofweek
    return df


def xgboost_lags(train, test, horizon, season, unit):
    values = np.concatenate([train["value"].to_numpy(float), test["value"].to_numpy(float)])
    dates = pd.to_datetime(pd.concat([train["date"], test["date"]], ignore_index=True))
    df = lag_frame(values, dates, horizon, season, unit)
    n = len(train)
    fit = df.iloc[:n].dropna()
    model = xgb.XGBRegressor(n_estimators=300, learning_rate=0.05, max_depth=4, random_state=SEED, n_jobs=CORES)
    model.fit(fit.drop(columns="y"), fit["y"])
    # Every lag of a test row is at least `horizon` back: training values only.
    return model.predict(df.iloc[n:].drop(columns="y"))


def engine(vennel, work, name, train, test, horizon):
    run = os.path.join(work, name)
    os.makedirs(run)
    train.to_csv(os.path.join(run, "train.csv"), index=False)
    test.to_csv(os.path.join(run, "test.csv"), index=False)
    start = time.time()
    out = subprocess.run(
        [vennel, "experiment", "--train", "train.csv", "--test", "test.csv", "-y", "value", "--regression",
         "--time-column", "date", "--forecast-horizon", str(horizon), "--seed", str(SEED)],
        cwd=run, capture_output=True, text=True, env={**os.environ, "TORVANE_MAX_CORES": str(CORES)})
    seconds = time.time() - start
    found = re.findall(r"^test predictions: (.*)$", out.stdout, re.M)
    if out.returncode != 0 or not found:
        sys.stderr.write(f"{name}: the experiment failed\n{out.stdout[-2000:]}{out.stderr[-2000:]}\n")
        return None, seconds
    preds = pd.read_csv(os.path.join(run, found[-1]) if not os.path.isabs(found[-1]) else found[-1])
    return preds.iloc[:, -1].to_numpy(float), seconds


def main():
    build = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build", "release"))
    vennel = os.path.join(build, "vennel")
    if not os.access(vennel, os.X_OK):
        sys.exit(f"no vennel program in {build}")
    keep = os.environ.get("WORK")
    if keep:
        os.makedirs(keep)
    work = keep or tempfile.mkdtemp(prefix="vennel_forecast_")
    chosen = [s for s in os.environ.get("SERIES", "").split(",") if s]
    try:
        print(f"cores {CORES}, seed {SEED}")
        print(f"{'series':16} {'method':22} {'RMSE':>10} {'MAPE %':>8} {'seconds':>8}")
        for name, file, season, horizon, unit in SERIES:
            if chosen and name not in chosen:
                continue
            data = pd.read_csv(os.path.join(HERE, "forecast_data", file))
            train, test = data.iloc[:-horizon].reset_index(drop=True), data.iloc[-horizon:].reset_index(drop=True)
            y = test["value"].to_numpy(float)
            rows = [
                ("seasonal naive", seasonal_naive(train["value"].to_numpy(float), horizon, season, False), None),
                ("seasonal naive+drift", seasonal_naive(train["value"].to_numpy(float), horizon, season, True), None),
                ("xgboost lags", xgboost_lags(train, test, horizon, season, unit), None),
            ]
            preds, seconds = engine(vennel, work, name, train, test, horizon)
            rows.insert(0, ("vennel (default knobs)", preds, seconds))
            for method, p, secs in rows:
                if p is None:
                    print(f"{name:16} {method:22} {'failed':>10}")
                    continue
                shown = f"{secs:8.1f}" if secs is not None else f"{'':>8}"
                print(f"{name:16} {method:22} {rmse(y, p):10.3f} {mape(y, p):8.2f} {shown}")
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
