#!/usr/bin/env python3
"""Runs every benchmark side by side and prints medians, ratios and the budgets.

Run under a display (bench/run.sh starts Xvfb). Usage: run.py <build folder> [--quick]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
QUICK = "--quick" in sys.argv
BIN = os.path.join(BUILD, "bin")
ENV = dict(os.environ, NO_AT_BRIDGE="1")


def lines_of(command, timeout=900):
    out = subprocess.run(command, env=ENV, capture_output=True, text=True, timeout=timeout).stdout
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


def median(values):
    return statistics.median(values) if values else float("nan")


def transfer(folder):
    rows = []
    plans = [([1, 16], 3 if QUICK else 5), ([256], 2 if QUICK else 5)]
    for sizes, reps in plans:
        for lane in ("fast", "scheme"):
            got = lines_of([os.path.join(BIN, "bench_app"), "transfer", lane, folder, str(reps)] + [str(s) for s in sizes])
            for line in got:
                if line.get("op") == "lane-check":
                    calls = line["fast_calls"]
                    if (lane == "fast") != (calls > 0):
                        sys.exit(f"lane {lane} took {calls} fast calls: the measurement is not what it says")
                elif not line["ok"]:
                    sys.exit(f"a {lane} {line['op']} of {line['mib']} MiB did not arrive intact")
            rows += [line for line in got if line.get("op") in ("read", "save", "upload")]
    # The floor was measured in both runs; keep all of it.
    table = {}
    for row in rows:
        table.setdefault((row["op"], row["mib"], row["lane"]), []).append(row["ms"])
    return {key: median(values) for key, values in table.items()}


def time_to_ready(command):
    start = time.monotonic()
    process = subprocess.Popen(command, env=ENV, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    ready = None
    memory = None
    for line in process.stdout:
        if line.strip() == "ready" and ready is None:
            ready = (time.monotonic() - start) * 1000
        elif line.startswith("{"):
            memory = json.loads(line)
    process.wait(timeout=120)
    return ready, memory


def startup_and_memory():
    app = [os.path.join(BIN, "bench_app"), "windows", "fast"]
    bare = [os.path.join(BIN, "bare_window")]
    starts = {"app": [], "bare": []}
    memory = {}
    reps = 3 if QUICK else 7
    for _ in range(reps):
        for name, command in (("app", app), ("bare", bare)):
            ready, mem = time_to_ready(command + ["1"])
            starts[name].append(ready)
            memory.setdefault((name, 1), []).append(mem)
    for _ in range(2 if QUICK else 3):
        for name, command in (("app", app), ("bare", bare)):
            memory.setdefault((name, 10), []).append(time_to_ready(command + ["10"])[1])
    summary = {}
    for key, samples in memory.items():
        summary[key] = {
            "shell": median([m["shell_rss_kib"] for m in samples]) / 1024,
            "children": median([m["children_rss_kib"] for m in samples]) / 1024,
            "total": median([m["shell_rss_kib"] + m["children_rss_kib"] for m in samples]) / 1024,
            "pss": median([m["total_pss_kib"] for m in samples]) / 1024,
        }
    return {k: median(v) for k, v in starts.items()}, summary


def main():
    with tempfile.TemporaryDirectory(prefix="pagewren-bench-files-", dir="/var/tmp") as folder:
        t = transfer(folder)
    starts, mem = startup_and_memory()
    assets = lines_of([os.path.join(BIN, "asset_bench")])

    print("\n## read_file into the page (median ms)\n")
    print("| size | app (fast lane) | custom-scheme baseline | floor | baseline / app | app / floor |")
    print("|---|---|---|---|---|---|")
    for mib in (1, 16, 256):
        a, b, f = t[("read", mib, "fast")], t[("read", mib, "scheme")], t[("read", mib, "floor")]
        print(f"| {mib} MiB | {a:.1f} | {b:.1f} | {f:.1f} | {b / a:.1f}× | {a / f:.2f}× |")
    print("\n## save_over from the page to disk (median ms)\n")
    print("| size | app (fast lane) | custom-scheme baseline | floor (same fsyncs) | baseline / app | app / floor |")
    print("|---|---|---|---|---|---|")
    for mib in (16, 256):
        a, b, f = t[("save", mib, "fast")], t[("save", mib, "scheme")], t[("save", mib, "floor")]
        print(f"| {mib} MiB | {a:.1f} | {b:.1f} | {f:.1f} | {b / a:.1f}× | {a / f:.2f}× |")
    print("\n## upload: the save_over body reaching the shell, refused before any disk work (median ms)\n")
    print("| size | app (fast lane) | custom-scheme baseline | baseline / app |")
    print("|---|---|---|---|")
    for mib in (16, 256):
        a, b = t[("upload", mib, "fast")], t[("upload", mib, "scheme")]
        print(f"| {mib} MiB | {a:.1f} | {b:.1f} | {b / a:.1f}× |")
    print("\n## start-up to the page's frontend_ready (median ms)\n")
    print(f"| app | bare window | app / bare |\n|---|---|---|\n| {starts['app']:.0f} | {starts['bare']:.0f} | "
          f"{starts['app'] / starts['bare']:.2f}× |")
    print("\n## resident memory (median MiB; shell + its web/network processes)\n")
    print("| program | windows | shell RSS | child processes RSS | total RSS | total PSS |")
    print("|---|---|---|---|---|---|")
    for name in ("app", "bare"):
        for windows in (1, 10):
            m = mem[(name, windows)]
            print(f"| {name} | {windows} | {m['shell']:.0f} | {m['children']:.0f} | {m['total']:.0f} | {m['pss']:.0f} |")
    per_window = {n: (mem[(n, 10)]["total"] - mem[(n, 1)]["total"]) / 9 for n in ("app", "bare")}
    per_window_pss = {n: (mem[(n, 10)]["pss"] - mem[(n, 1)]["pss"]) / 9 for n in ("app", "bare")}
    print(f"\nper extra window: app {per_window['app']:.1f} MiB RSS ({per_window_pss['app']:.1f} PSS), "
          f"bare {per_window['bare']:.1f} MiB RSS ({per_window_pss['bare']:.1f} PSS)")
    print("\n## asset serving (median ms per request, embedded table)\n")
    print("| asset | bytes | ms |\n|---|---|---|")
    for row in assets:
        if row["op"] == "asset":
            print(f"| {row['key']} | {row['bytes']} | {row['median_ms']:.3f} |")
    for row in assets:
        if row["op"] == "asset-memory":
            growth = row["rss_after_21_rounds_kib"] - row["rss_after_one_round_kib"]
            print(f"\nRSS after serving all {row['assets']} assets once: {row['rss_after_one_round_kib'] / 1024:.1f} MiB; "
                  f"after 21 rounds: {row['rss_after_21_rounds_kib'] / 1024:.1f} MiB (growth {growth} KiB)")

    def read(mib, lane):
        return t[("read", mib, lane)]

    def save(mib, lane):
        return t[("save", mib, lane)]

    def upload(mib, lane):
        return t[("upload", mib, lane)]

    budgets = [
        ("256 MiB read_file ≥ 10× faster than the baseline", read(256, "scheme") / read(256, "fast"), ">=", 10),
        ("256 MiB read_file within 2× of the floor", read(256, "fast") / read(256, "floor"), "<=", 2),
        ("16 MiB read_file ≥ 4× faster than the baseline", read(16, "scheme") / read(16, "fast"), ">=", 4),
        ("256 MiB save upload ≥ 5× faster than the baseline's", upload(256, "scheme") / upload(256, "fast"), ">=", 5),
        ("256 MiB save within 2× of the floor", save(256, "fast") / save(256, "floor"), "<=", 2),
        ("start-up within 1.2× of the bare window", starts["app"] / starts["bare"], "<=", 1.2),
        ("per-window memory within 1.1× of the bare window", per_window["app"] / per_window["bare"], "<=", 1.1),
    ]
    print("\n## budgets\n")
    for name, value, op, limit in budgets:
        met = value >= limit if op == ">=" else value <= limit
        print(f"- {'MET ' if met else 'MISS'} {name}: {value:.2f}×")


if __name__ == "__main__":
    main()
