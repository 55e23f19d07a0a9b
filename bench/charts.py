#!/usr/bin/env python3
"""bench/charts.py JSON OUTDIR: the charts of BENCHMARKS.md from one run of
jwt_bench written with --benchmark_out=JSON --benchmark_out_format=json.

Writes four SVG files to OUTDIR, each from the median real time of every
row over its repetitions:

  sign.svg     encode (build and sign the six-claim token) of every
               algorithm, each contender's time as a multiple of the floor's;
  verify.svg   decode+verify the same way;
  threads.svg  decode+verify on 1 to 8 threads: operations per second and
               the speed-up over one thread, beside the control (split and
               parse the JSON only: the machine's own scaling);
  payload.svg  decode+verify time against the payload's size (HS256, RS256).

The paired ratios on which the targets' verdicts rest are in the program's
tables, not in its JSON; the charts show the medians. Text stays text in the
SVG (no embedded glyphs) and the files carry no date, so that a new run
changes only what it measured.
"""
import json
import re
import statistics
import sys
from collections import OrderedDict
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

plt.rcParams.update(
    {
        "svg.fonttype": "none",
        "svg.hashsalt": "jwt-bench",
        "font.size": 9,
        "axes.spines.top": False,
        "axes.spines.right": False,
    }
)

# Contenders in the order the tables show them, with one colour each in
# every chart. The floor is the reference (1×) of the sign and verify charts.
CONTENDERS = OrderedDict(
    [
        ("floor", "#555555"),
        ("floor-pads", "#999999"),
        ("jwt-key", "#1f77b4"),
        ("jwt-verifier", "#17becf"),
        ("jwt-pem", "#ff7f0e"),
        ("floor-fromdata", "#bcbd22"),
        ("floor-init", "#c5b0d5"),
        ("floor-PEM_read", "#8c564b"),
        ("libjwt", "#d62728"),
    ]
)
# The algorithms in the order of the library's table (families together);
# any other comes after them.
ALGS = "HS256 HS384 HS512 RS256 RS384 RS512 PS256 PS384 PS512 ES256 ES384 ES512 ES256K EdDSA Ed25519 Ed448".split()
LABELS = {
    "floor": "floor (OpenSSL + nlohmann::json, key parsed once)",
    "floor-pads": "floor-pads (HMAC from pre-padded SHA-2)",
    "jwt-key": "jwt-key (this library, jwt::key parsed once)",
    "jwt-verifier": "jwt-verifier (this library, jwt::verifier)",
    "jwt-pem": "jwt-pem (this library, PEM text per call)",
    "floor-fromdata": "floor-fromdata (PEM text imported per call by hand)",
    "floor-init": "floor-init (DigestSign/VerifyInit per call)",
    "floor-PEM_read": "floor-PEM_read (PEM_read_bio_* per call)",
    "libjwt": "libjwt 1.10 (PEM text per call)",
    "control": "control (split + parse JSON)",
}


def medians(path):
    """{(row, threads): median real time in ns}, rows in the run's order."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    times = OrderedDict()
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        name = re.sub(r"/real_time(/threads:\d+)?$", "", b["run_name"])
        times.setdefault((name, int(b.get("threads", 1))), []).append(b["real_time"] * scale)
    return OrderedDict((k, statistics.median(v)) for k, v in times.items()), data["context"]


def fmt_time(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.1f} µs"
    return f"{ns:.0f} ns"


def size_label(n):
    if n >= 1048576:
        return f"{n // 1048576} MB"
    return f"{n // 1024} KB" if n >= 1024 else f"{n} B"


def subtitle(context):
    load = context.get("load_avg") or []
    load_text = f", load average {load[0]:.1f} at the start" if load else ""
    return f"{context.get('date', '')[:16]}, {context.get('num_cpus', '?')} CPUs{load_text}"


def ratio_ticks(ax, limits):
    """Readable ticks (0.5×, 1×, 2×, ...) on a logarithmic ratio axis."""
    steps = [0.25, 0.5, 0.75, 1, 1.5, 2, 3, 5, 10, 20, 50, 100, 200, 500]
    ax.set_xticks([t for t in steps if limits[0] <= t <= limits[1]])
    ax.xaxis.set_major_formatter(matplotlib.ticker.FuncFormatter(lambda v, _: f"{v:g}×"))
    ax.xaxis.set_minor_formatter(matplotlib.ticker.NullFormatter())


def save(fig, path):
    fig.savefig(path, format="svg", bbox_inches="tight", metadata={"Date": None})
    plt.close(fig)


def operation_chart(times, context, op, title, path):
    """Each contender's median ÷ the floor's, one group of bars per algorithm."""
    rows = OrderedDict()
    for (name, threads), ns in times.items():
        m = re.fullmatch(r"main/([^/]+)/" + op + r"/([^/]+)", name)
        if m and threads == 1:
            rows.setdefault(m.group(1), {})[m.group(2)] = ns
    algs = sorted(
        (a for a, r in rows.items() if "floor" in r),
        key=lambda a: ALGS.index(a) if a in ALGS else len(ALGS),
    )
    if not algs:
        return False
    shown = [c for c in CONTENDERS if c != "floor" and any(c in rows[a] for a in algs)]
    # One slot per bar, the algorithms' groups one slot apart.
    bars = {c: ([], []) for c in shown}
    ticks, slot = [], 0
    for a in algs:
        present = [c for c in shown if c in rows[a]]
        for i, c in enumerate(present):
            bars[c][0].append(slot + i)
            bars[c][1].append(rows[a][c] / rows[a]["floor"])
        ticks.append(slot + (len(present) - 1) / 2)
        slot += len(present) + 1
    height = 1.2 + 0.13 * slot
    fig, ax = plt.subplots(figsize=(7.5, height))
    for c in shown:
        ys, xs = bars[c]
        ax.barh(ys, xs, height=0.85, color=CONTENDERS[c], label=LABELS[c], left=0)
        for y, x in zip(ys, xs):
            ax.text(x * 1.02, y, f"{x:.2f}×", va="center", fontsize=6)
    ax.axvline(1.0, color=CONTENDERS["floor"], linewidth=1)
    ax.set_xscale("log")
    ax.set_yticks(ticks)
    ax.set_yticklabels([f"{a}\nfloor {fmt_time(rows[a]['floor'])}" for a in algs], fontsize=7)
    ax.set_ylim(slot - 1.4, -0.6)  # first algorithm at the top
    ax.set_xlabel("median time ÷ the floor's (log scale; the line is the floor, 1×)")
    ax.set_title(f"{title}\n{subtitle(context)}", fontsize=9)
    ax.legend(fontsize=7, loc="upper center", bbox_to_anchor=(0.5, -0.6 / height), ncol=2,
              frameon=False)
    ratio_ticks(ax, ax.get_xlim())
    save(fig, path)
    return True


def thread_chart(times, context, path):
    """Operations per second and speed-up over one thread, per thread count."""
    series = OrderedDict()
    for (name, threads), ns in times.items():
        if name.startswith("threads/"):
            label = name[len("threads/"):].replace("/", " ")
            series.setdefault(label, {})[threads] = ns
    def order(label):
        # The control, then per algorithm the contenders in the tables' order.
        if label == "control":
            return (-1, -1)
        alg, _, contender = label.partition(" ")
        names = list(CONTENDERS)
        return (
            ALGS.index(alg) if alg in ALGS else len(ALGS),
            names.index(contender) if contender in names else len(names),
        )

    series = OrderedDict(
        (k, series[k]) for k in sorted(series, key=order) if 1 in series[k]
    )
    if not series:
        return False
    fig, (ops, up) = plt.subplots(1, 2, figsize=(9, 3.6))
    for label, by_n in series.items():
        ns = sorted(by_n)
        contender = label.split(" ")[-1]
        style = {
            "color": CONTENDERS.get(contender, "#000000"),
            "linestyle": "-" if label.startswith("HS256") else "--",
            "marker": "o",
            "markersize": 3,
        }
        if label == "control":
            style.update(color="#000000", linestyle=":")
        shown = LABELS["control"] if label == "control" else label
        ops.plot(ns, [1e9 / by_n[n] for n in ns], label=shown, **style)
        up.plot(ns, [by_n[1] / by_n[n] for n in ns], label=shown, **style)
    most = max(max(v) for v in series.values())
    up.plot([1, most], [1, most], color="#cccccc", linewidth=1, label="linear")
    for ax in (ops, up):
        ax.set_xscale("log", base=2)
        ax.set_xticks([n for n in (1, 2, 4, 8, 16) if n <= most])
        ax.xaxis.set_major_formatter(matplotlib.ticker.ScalarFormatter())
        ax.set_xlabel("threads")
    ops.set_yscale("log")
    ops.set_ylabel("decode+verify per second, all threads")
    up.set_ylabel("speed-up over one thread")
    up.legend(fontsize=7, frameon=False)
    fig.suptitle(
        f"Threads, decode+verify of the six-claim token\n{subtitle(context)}", fontsize=9, y=1.04
    )
    save(fig, path)
    return True


def payload_chart(times, context, path):
    """Decode+verify time against the payload size, one panel per algorithm."""
    rows = OrderedDict()
    for (name, threads), ns in times.items():
        m = re.fullmatch(r"payload/([^/]+)/(\d+)/([^/]+)", name)
        if m and threads == 1:
            rows.setdefault(m.group(1), {}).setdefault(m.group(3), {})[int(m.group(2))] = ns
    if not rows:
        return False
    fig, axes = plt.subplots(1, len(rows), figsize=(4.5 * len(rows), 3.6), squeeze=False)
    for ax, (alg, by_c) in zip(axes[0], rows.items()):
        for c in [c for c in CONTENDERS if c in by_c]:
            sizes = sorted(by_c[c])
            ax.plot(
                sizes,
                [by_c[c][s] / 1e3 for s in sizes],
                marker="o",
                markersize=3,
                color=CONTENDERS[c],
                label=c,
            )
        ax.set_xscale("log", base=2)
        ax.set_yscale("log")
        sizes = sorted({s for v in by_c.values() for s in v})
        ax.set_xticks(sizes)
        ax.set_xticklabels([size_label(s) for s in sizes])
        ax.set_xlabel("payload JSON (about)")
        ax.set_ylabel("µs per decode+verify (median)")
        ax.set_title(alg, loc="left")
        ax.legend(fontsize=7, frameon=False)
    fig.suptitle(f"Payload size, decode+verify\n{subtitle(context)}", fontsize=9, y=1.04)
    save(fig, path)
    return True


def main(argv):
    if len(argv) != 3:
        sys.exit("usage: charts.py BENCHMARK_JSON OUTDIR")
    times, context = medians(argv[1])
    out = Path(argv[2])
    out.mkdir(parents=True, exist_ok=True)
    made = []
    charts = [
        ("sign.svg", lambda p: operation_chart(times, context, "encode", "Encode (sign)", p)),
        (
            "verify.svg",
            lambda p: operation_chart(times, context, "decode", "Decode+verify", p),
        ),
        ("threads.svg", lambda p: thread_chart(times, context, p)),
        ("payload.svg", lambda p: payload_chart(times, context, p)),
    ]
    for name, draw in charts:
        if draw(out / name):
            made.append(str(out / name))
        else:
            print(f"charts.py: no rows for {name} in {argv[1]}", file=sys.stderr)
    print("\n".join(made))


if __name__ == "__main__":
    main(sys.argv)
