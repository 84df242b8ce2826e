#!/usr/bin/python3
"""The figure catalogue of report_plots_bench drawn with matplotlib (Agg,
savefig), on the same data; prints "<name> <seconds>" (best of REPS runs).

    /usr/bin/python3 bench/interpretation/peer_report_plots.py OUTDIR [REPS]
"""
import math
import os
import sys
import time

import matplotlib

matplotlib.use("agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from scipy.interpolate import pchip_interpolate  # noqa: E402

BLUE = (0.16696655132641292, 0.48069204152249134, 0.7291503267973857)


def roc(out):
    x = [i / 200 for i in range(201)]
    y = [math.sqrt(v) for v in x]
    plt.figure(figsize=(4, 4))
    ax = plt.subplot(111)
    ax.plot(x, y, "-o", color=BLUE)
    ax.set_xlabel("False Positive Rate")
    ax.set_ylabel("True Positive Rate")
    ax.set_title("Validation")
    ax.text(0.65, 0.35, "AUC: 0.9", transform=ax.transAxes, horizontalalignment="center", verticalalignment="center")
    plt.tight_layout()
    plt.savefig(os.path.join(out, "roc.png"), format="png", dpi=100)
    plt.close("all")


def importance(out, n):
    names = ["feature number %d" % i for i in range(n)]
    vals = [1.0 / (i + 1) for i in range(n)]
    height = 0.4 * n + 1
    dpi = 300 if height * 300 <= 32767 else math.floor(32767 / height)
    fig, ax = plt.subplots(figsize=(8, height))
    for k in ax.spines:
        ax.spines[k].set_visible(False)
    y = [n - i for i in range(n)]
    ax.barh(y, vals, height=0.8, zorder=3, color=BLUE, alpha=1, label="Relative Importance")
    ax.set_yticks(y)
    ax.set_yticklabels(names)
    ax.set_xlabel("Relative Feature Importance")
    ax.xaxis.grid(True)
    ax.margins(y=0.005)
    ax.xaxis.set_ticks_position("none")
    ax.yaxis.set_ticks_position("none")
    fig.tight_layout()
    fig.savefig(os.path.join(out, "imp%d.png" % n), format="png", dpi=dpi)
    plt.close("all")


def histograms(out):
    fig, axes = plt.subplots(2, 2, figsize=(16, 16))
    edges = [i * 12.5 for i in range(21)]
    counts = [100 + 50 * math.sin(i) for i in range(20)]
    for c, ax in enumerate(axes.flatten()):
        ax.spines["right"].set_visible(False)
        ax.spines["top"].set_visible(False)
        if c == 3:
            h = [10, 20, 30, 40]
            ax.barh(range(4), h, height=0.25, align="center")
            ax.yaxis.set_ticks_position("none")
            ax.xaxis.set_ticks_position("none")
            ax.set_yticks(range(4))
            ax.set_yticklabels(["alpha", "beta", "gamma", "delta"])
            ax.set_xticklabels([])
            for i, v in enumerate(h):
                ax.text(v * 1.05, i, "{:.0%}".format(v / sum(h)))
        else:
            mids = [edges[i] + 6.25 for i in range(20)]
            ax.bar(mids, counts, width=10, align="center")
            ax.set_xticks(edges[:-1])
            ax.set_xticklabels(["%.2f" % e for e in edges[:-1]], rotation=45)
        ax.set_title("col%d" % c, fontdict={"fontsize": 20})
    fig.savefig(os.path.join(out, "hist_plot_1.png"), format="png", dpi=300, bbox_inches="tight")
    plt.close("all")


def pdp(out):
    x = np.arange(20.0)
    x_new = np.linspace(0, 19, 300)
    fig, ax = plt.subplots(figsize=(8, 6))
    for k in ax.spines:
        ax.spines[k].set_visible(False)
    mean = np.zeros(20)
    for k in range(10):
        y = np.sin(x * 0.3 + k) + k * 0.1
        mean += y / 10
        ax.plot(x, y, "ok", markerfacecolor="w")
        ax.plot(x_new, pchip_interpolate(x, y, x_new), "-k", zorder=1)
    ax.plot(x, mean, "o", color=BLUE)
    ms = pchip_interpolate(x, mean, x_new)
    ss = pchip_interpolate(x, np.full(20, 0.1), x_new)
    ax.plot(x_new, ms, "-", color=BLUE)
    ax.fill_between(x_new, ms - ss, ms + ss, facecolor="black", alpha=0.1)
    ax.yaxis.grid(True)
    ax.set_xlabel("feature")
    fig.tight_layout()
    fig.savefig(os.path.join(out, "pdp.png"), format="png", dpi=300)
    plt.close("all")


def tree(out):
    counter = [0]

    def make(depth):
        if depth == 0:
            return None
        i = counter[0]
        counter[0] += 1
        node = {"edgeweight": 0.5, "edgein": "< %d" % i}
        if depth == 1:
            node["name"] = i / 10
        else:
            node["value"] = "x%d" % i
        node["children"] = [make(depth - 1), make(depth - 1)]
        return node

    def draw(t, x, y, span, parent_x):
        if t is None:
            return
        plt.plot(x, y, "o", color=BLUE, markersize=15)
        if "name" in t:
            plt.text(x, y + 0.1, t["name"], horizontalalignment="center")
        else:
            plt.text(x, y - 0.15, t["value"], horizontalalignment="center")
        if parent_x:
            w = ((0.8 - 0.1) * float(t["edgeweight"]) + 0.1) * 13
            plt.plot([x, parent_x], [y, y + 1], "-", color=BLUE, alpha=0.5, linewidth=w)
            c = -1 if x < parent_x else 1
            plt.text((x + parent_x) / 2, y + 0.5 + c * 0.05, t.get("edgein"), horizontalalignment="center")
        for coeff, child in zip([-1, 1], t["children"]):
            draw(child, x + coeff * span / 2, y - 1, span / 2, x)

    t = make(5)
    plt.figure(figsize=(8, 6))
    plt.axis("off")
    plt.tight_layout()
    draw(t, 2 ** 3, 5, 2 ** 3, None)
    plt.savefig(os.path.join(out, "tree.png"), format="png", dpi=300, bbox_inches="tight")
    plt.close("all")


def klime(out):
    i = np.arange(50000)
    p = i / 50000.0
    k = p + 0.05 * np.sin(i)
    act = np.round(p + 0.3 * np.sin(i * 7.0))
    style = "seaborn-v0_8-dark" if "seaborn-v0_8-dark" in plt.style.available else "seaborn-dark"
    plt.style.use(style)
    fig, ax = plt.subplots(figsize=(20, 10))
    ax.scatter(i, k, marker="o", c="k", s=6, label="KLIME Predictions")
    ax.scatter(i, p, marker="x", c="w", s=6, label="Model Predictions")
    ax.scatter(i, act, marker="*", c="y", s=6, label="Actual predictions")
    ax.set_ylim(act.min() - 0.1, act.max() + 0.1)
    ax.set_xlim(0, i.max() + 1)
    ax.set_ylabel("Target Values", fontsize=15)
    ax.set_xlabel("Sorted Index of VAZ Model Predictions", fontsize=15)
    ax.set_title("KLIME: Global", fontsize=20)
    ax.grid(True, color="w")
    ax.legend(loc="center left", fontsize="xx-large", markerscale=4)
    fig.savefig(os.path.join(out, "klime.png"), format="png", dpi=300, bbox_inches="tight")
    plt.close("all")
    plt.style.use("default")


def main():
    out = sys.argv[1]
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    figures = [
        ("roc", roc),
        ("importance_20", lambda o: importance(o, 20)),
        ("importance_1000", lambda o: importance(o, 1000)),
        ("histograms_4", histograms),
        ("pdp_ice_10", pdp),
        ("tree_depth5", tree),
        ("klime_50000", klime),
    ]
    for name, draw in figures:
        best = float("inf")
        for _ in range(reps):
            t0 = time.perf_counter()
            draw(out)
            best = min(best, time.perf_counter() - t0)
        print("%s %.4f" % (name, best), flush=True)


if __name__ == "__main__":
    main()
