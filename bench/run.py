#!/usr/bin/env python3
"""Runs every benchmark side by side and prints medians, ratios and the budgets.

Run under a display (bench/run.sh starts Xvfb).
Usage: run.py <build folder> [--quick] [--before <extension folder>]
--before also measures the reads and the page's stalls with another build's web-process extension.
"""
import contextlib
import json
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
QUICK = "--quick" in sys.argv
BEFORE = sys.argv[sys.argv.index("--before") + 1] if "--before" in sys.argv else None
BIN = os.path.join(BUILD, "bin")
ENV = dict(os.environ, NO_AT_BRIDGE="1")


def lines_of(command, timeout=900, env=None):
    out = subprocess.run(command, env=env or ENV, capture_output=True, text=True, timeout=timeout).stdout
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


def median(values):
    return statistics.median(values) if values else float("nan")


def load():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def floor_of(samples):
    """The best the machine did: a floor is the lowest of its samples."""
    return min(samples) if samples else float("nan")


def checked(got, what):
    for line in got:
        if line.get("op") == "lane-check":
            calls = line["fast_calls"]
            if (line["lane"] == "fast") != (calls > 0):
                sys.exit(f"lane {line['lane']} took {calls} fast calls: the measurement is not what it says")
        elif not line.get("ok"):
            sys.exit(f"{what}: {line} did not arrive intact")
    return got


def transfer(folder):
    rows = []
    plans = [([1, 16], 3 if QUICK else 5), ([256], 2 if QUICK else 5)]
    for sizes, reps in plans:
        for lane in ("fast", "scheme"):
            got = checked(lines_of([os.path.join(BIN, "bench_app"), "transfer", lane, folder, str(reps)] +
                                   [str(s) for s in sizes]), f"{lane} transfer")
            rows += [line for line in got if line.get("op") in ("read", "save", "upload")]
    # The floors were measured in both runs; keep all of it.
    table = {}
    for row in rows:
        table.setdefault((row["op"], row["mib"], row["lane"]), []).append(row["ms"])
    return {key: (floor_of if key[2] in ("copy", "memcpy", "floor") else median)(values) for key, values in table.items()}


FRESH_WAYS = ("floor-huge", "floor-small")


def first_reads(folder):
    """Each process's first 256 MiB read_file into memory fresh to its page, then repeated ones,
    with their floors measured in the same process and state."""
    table = {}
    for _ in range(2 if QUICK else 5):
        got = checked(lines_of([os.path.join(BIN, "bench_app"), "first", "fast", folder, "256", "2" if QUICK else "3"]),
                      "first read")
        for row in got:
            if row.get("op") == "read":
                table.setdefault((row["kind"], row["lane"]), []).append(row["ms"])
    fresh = [ms for way in FRESH_WAYS for ms in table[("first", way)]]
    return {
        "first": median(table[("first", "fast")]), "first_floor": floor_of(fresh),
        "first_huge": floor_of(table[("first", "floor-huge")]), "first_small": floor_of(table[("first", "floor-small")]),
        "repeat": median(table[("repeat", "fast")]), "copy": floor_of(table[("repeat", "copy")]),
        "memcpy": floor_of(table[("repeat", "memcpy")]),
    }


def fresh_memory():
    """ms to touch 256 MiB of fresh memory just after freeing as much, and after two idle seconds."""
    got = checked(lines_of([os.path.join(BIN, "bench_app"), "fresh-memory"]), "fresh memory")
    return {idle: median([row["ms"] for row in got if row["idle_s"] == idle]) for idle in (0, 2)}


def with_extension(folder):
    return dict(ENV, PAGEWREN_BENCH_EXTENSION=folder)


def before_reads(folder):
    """The reads with the other build's extension, against this one's, side by side."""
    table = {}
    for _ in range(2 if QUICK else 3):
        for name, env in (("before", with_extension(BEFORE)), ("now", ENV)):
            got = checked(lines_of([os.path.join(BIN, "bench_app"), "transfer", "fast", folder, "1", "1", "16", "256"],
                                   env=env), f"{name} transfer")
            for row in got:
                if row.get("op") in ("read", "upload"):
                    lane = row["lane"] if row["lane"] != "fast" else name
                    table.setdefault((row["op"], row["mib"], lane), []).append(row["ms"])
    return {key: median(values) for key, values in table.items()}


def stalls(folder, env=None):
    got = checked(lines_of([os.path.join(BIN, "bench_app"), "stall", "fast", folder, "256"], env=env), "stall")
    table = {}
    for row in got:
        table.setdefault(row["what"], []).append(row)
    return {what: {"longest": max(r["longest_ms"] for r in rows), "median_longest": median([r["longest_ms"] for r in rows]),
                   "ms": median([r["ms"] for r in rows])} for what, rows in table.items()}


def parallel(folder):
    """Fresh windows, each reading once; the floor is the lower of the two ways into fresh memory."""
    table = {}
    for _ in range(2 if QUICK else 3):
        got = checked(lines_of([os.path.join(BIN, "bench_app"), "parallel", "fast", folder, "8", "64"]), "parallel")
        for row in got:
            table.setdefault("floor" if row["lane"] in FRESH_WAYS else row["lane"], []).append(row["ms"])
    return {"fast": median(table["fast"]), "floor": floor_of(table["floor"])}


PAGEWREN = os.path.join(BIN, "pagewren")
PROGRAMS = ("app", "runtime+page", "runtime", "bare", "bare, WebKit's painting")
STARTUP_OVER_S = 3
DOC_BYTES = 70_000


def huge_calls():
    """recent_list from one window, alone and while another sends huge and deep bodies
    that the bridge refuses (ms), and the shell's peak memory growth meanwhile (MiB)."""
    rows = {}
    for lane in ("fast", "scheme"):
        got = checked(lines_of([os.path.join(BIN, "bench_app"), "huge", lane]), "huge")
        rows[lane] = {key: median([row[part][stat] for row in got]) for part in ("alone", "beside")
                      for stat in ("median", "longest") for key in [f"{part}_{stat}"]}
        rows[lane]["peak_growth_mib"] = median([row["peak_growth_mib"] for row in got])
    return rows


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def fresh_env(root, **extra):
    home = tempfile.mkdtemp(prefix="home-", dir=root)
    return dict(ENV, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
                XDG_CACHE_HOME=f"{home}/cache", LANG="C.UTF-8", GTK_A11Y="none", **extra)


def documents(root, count):
    paths = []
    for i in range(count):
        path = os.path.join(root, f"doc-{i}.hwp")
        if not os.path.exists(path):
            with open(path, "wb") as out:
                out.write(os.urandom(DOC_BYTES))
        paths.append(path)
    return paths


def stop(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait(timeout=30)


def webdriver(base, method, path, body=None, timeout=10):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"} if data else {})
    with urllib.request.urlopen(request, timeout=timeout) as response:
        return json.loads(response.read() or b"{}").get("value")


def retry(action, timeout=60):
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = action()
            if value:
                return value
        except (OSError, urllib.error.URLError, json.JSONDecodeError):
            pass
        if time.monotonic() > deadline:
            raise TimeoutError(action)
        time.sleep(0.05)


# The page's timeline, in ms since the epoch: HTML received, DOMContentLoaded, its first paint of
# anything and its own marks; null until the document was shown.
TIMELINE_SCRIPT = """const t0 = performance.timeOrigin;
const marks = Object.fromEntries(performance.getEntriesByType('mark')
    .filter(m => m.name.startsWith('pagewren:')).map(m => [m.name, t0 + m.startTime]));
if (!marks['pagewren:document-shown']) return null;
const nav = performance.getEntriesByType('navigation')[0];
const paint = performance.getEntriesByType('paint').find(p => p.name === 'first-contentful-paint');
return Object.assign(marks, {html: t0 + nav.responseEnd, dcl: t0 + nav.domContentLoadedEventEnd,
                             paint: paint ? t0 + paint.startTime : null});"""


def window_titles_shown(titles, timeout=120):
    retry(lambda: all(f'"{t}"' in subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True,
                                                  text=True).stdout for t in titles), timeout=timeout)


@contextlib.contextmanager
def program_with_driver(program, root, doc):
    """The real program opening one document, with a WebDriver session attached
    once start-up is over: yields (start ms, the program, the driver's address,
    the session). Nothing polls the display before it attaches (a session that
    attaches during start-up held it up by about 3 s in one run of four)."""
    inspector, driver_port = free_port(), free_port()
    env = fresh_env(root, PAGEWREN_WEBDRIVER="1", WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{inspector}")
    start = time.time() * 1000
    app = subprocess.Popen([program, doc], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           start_new_session=True)
    driver = None
    try:
        time.sleep(STARTUP_OVER_S)
        driver = subprocess.Popen(["WebKitWebDriver", f"--port={driver_port}", f"--target=127.0.0.1:{inspector}"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        base = f"http://127.0.0.1:{driver_port}"
        session = retry(lambda: webdriver(base, "POST", "/session", {"capabilities": {"alwaysMatch": {}}})["sessionId"])
        yield start, app, base, session
    finally:
        if driver:
            stop(driver)
        stop(app)


def program_startup(root, doc):
    """The real program opening one document: ms from its start to the page's
    frontend_ready answer and to the first document shown (the page's own marks,
    absolute times, read over WebDriver afterwards)."""
    with program_with_driver(PAGEWREN, root, doc) as (start, _, base, session):
        marks = retry(lambda: webdriver(base, "POST", f"/session/{session}/execute/sync",
                                        {"script": TIMELINE_SCRIPT, "args": []}))
    timeline = {"ready": marks["pagewren:frontend-ready"], "shown": marks["pagewren:document-shown"],
                "html": marks["html"], "dcl": marks["dcl"], "paint": marks["paint"] or float("nan")}
    return {name: at - start for name, at in timeline.items()}


def web_threads_during_reads(program, root, reads=24, mib=32):
    """Threads of the program's web process: idle with a document open, and at
    their most while its page reads that document `reads` times at once."""
    doc = os.path.join(root, "threads.hwp")
    with open(doc, "wb") as out:
        out.write(os.urandom(mib << 20))
    with program_with_driver(program, root, doc) as (_, app, base, session):
        retry(lambda: webdriver(base, "POST", f"/session/{session}/execute/sync",
                                {"script": "return !!window.__PAGEWREN__", "args": []}))
        time.sleep(2)  # the page has read its document and settled
        web = memory_of(app.pid)["web_pids"][0]
        count = lambda: len(os.listdir(f"/proc/{web}/task"))
        idle, peak, done = count(), 0, []
        script = """const [path, reads, done] = arguments;
          Promise.all(Array.from({length: reads}, () => window.__PAGEWREN__.invoke('read_file', {path})
            .then(bytes => bytes.length, () => -1))).then(done);"""
        reader = threading.Thread(target=lambda: done.append(webdriver(
            base, "POST", f"/session/{session}/execute/async", {"script": script, "args": [doc, reads]}, timeout=300)))
        reader.start()
        while reader.is_alive():
            peak = max(peak, count())
            time.sleep(0.002)
        reader.join()
        ok = bool(done) and done[0] == [mib << 20] * reads
    return {"idle": idle, "peak": peak, "ok": ok}


def gl_is_software():
    """The program's own test: no GPU render node to open, or software GL asked for."""
    if os.environ.get("LIBGL_ALWAYS_SOFTWARE", "0") not in ("", "0"):
        return True
    try:
        nodes = [name for name in os.listdir("/dev/dri") if name.startswith("renderD")]
    except OSError:
        return True
    return not any(os.access(f"/dev/dri/{name}", os.R_OK | os.W_OK) for name in nodes)


def bare_startup(root, *painting):
    """ms from the bare window's start to its page's script running and to its first frame composited;
    `painting`: ("webkit-default",) for WebKit's default painting instead of the program's choice."""
    env = fresh_env(root, WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{free_port()}")
    start = time.time() * 1000
    bare = subprocess.Popen([os.path.join(BIN, "bare_window"), "1", *painting], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    times = {}
    for line in bare.stdout:
        name, _, at = line.partition(" ")
        if name in ("ready", "painted"):
            times[name] = float(at) - start
        if len(times) == 2:
            break
    stop(bare)
    return times


def runtime_startup(root, page):
    """The same runtime, host and commands as the program, without its menu bar:
    ms from the process start to the first page's frontend_ready reaching the shell."""
    env = fresh_env(root, WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{free_port()}")
    start = time.time() * 1000
    runtime = subprocess.Popen([os.path.join(BIN, "bench_app"), "windows", "fast", "1"] + page, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    ready = None
    for line in runtime.stdout:
        if line.startswith("ready"):
            ready = time.time() * 1000 - start
            break
    stop(runtime)
    return ready


def family(root_pid):
    parent_of = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    text = stat.read()
                parent_of[int(entry)] = int(text[text.rindex(")") + 2:].split()[1])
            except (OSError, ValueError):
                pass
    members, grew = {root_pid}, True
    while grew:
        grew = False
        for pid, ppid in parent_of.items():
            if ppid in members and pid not in members:
                members.add(pid)
                grew = True
    return members


def kib(path, name):
    try:
        with open(path) as source:
            for line in source:
                if line.startswith(name):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return "?"


def memory_of(root_pid):
    members = family(root_pid)
    children = [pid for pid in members if pid != root_pid]
    return {
        "shell_rss_kib": kib(f"/proc/{root_pid}/status", "VmRSS:"),
        "children_rss_kib": sum(kib(f"/proc/{pid}/status", "VmRSS:") for pid in children),
        "total_pss_kib": sum(kib(f"/proc/{pid}/smaps_rollup", "Pss:") for pid in members),
        "web_pids": [pid for pid in children if process_name(pid).startswith("WebKitWebProces")],
    }


def kind_of_mapping(name):
    if not name:
        return "anonymous (heaps, JavaScript)"
    if name.startswith("[heap]"):
        return "anonymous (heaps, JavaScript)"
    if name.startswith("["):
        return "stacks and kernel"
    if name.startswith("/memfd:") or name.startswith("/dev/shm") or name.startswith("/SYSV"):
        return "shared memory"
    if any(part in name for part in (".ttf", ".otf", ".ttc", "/fonts/")):
        return "font files"
    if ".so" in name:
        return "libraries"
    return "other files"


def breakdown(pid):
    """PSS in KiB of one process's mappings, by kind."""
    kinds, current = {}, None
    try:
        with open(f"/proc/{pid}/smaps") as smaps:
            for line in smaps:
                head = line.split()
                if not head:
                    continue
                if "-" in head[0] and not head[0].endswith(":"):
                    current = kind_of_mapping(head[5] if len(head) > 5 else "")
                elif head[0] == "Pss:":
                    kinds[current] = kinds.get(current, 0) + int(head[1])
    except OSError:
        pass
    return kinds


def program_memory(root, docs):
    """The real program with one window per document, each showing it."""
    env = fresh_env(root)
    app = subprocess.Popen([PAGEWREN] + docs, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           start_new_session=True)
    titles = [f"{os.path.basename(doc)} - Pagewren" for doc in docs]
    try:
        window_titles_shown(titles)
        time.sleep(1.5)
        memory = memory_of(app.pid)
        memory["breakdown"] = breakdown(memory["web_pids"][0]) if memory["web_pids"] else {}
    finally:
        stop(app)
    return memory


def self_measured_memory(command):
    """Memory that the program reports itself once its pages have started."""
    bare = subprocess.Popen(command, env=ENV, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    memory = None
    for line in bare.stdout:
        if line.startswith("{"):
            memory = json.loads(line)
            web = [pid for pid in family(bare.pid) if process_name(pid).startswith("WebKitWebProces")]
            memory["breakdown"] = breakdown(web[0]) if web else {}
    bare.wait(timeout=120)
    return memory


def startup_and_memory():
    with tempfile.TemporaryDirectory(prefix="pagewren-bench-program-", dir="/var/tmp") as root:
        docs = documents(root, 10)
        starts = {key: [] for key in ("app_ready", "app_shown", "app_html", "app_dcl", "app_paint", "bare",
                                      "bare_painted", "bare_gl", "bare_gl_painted", "runtime", "runtime_page")}
        for _ in range(3 if QUICK else 11):
            for name, at in program_startup(root, docs[0]).items():
                starts[f"app_{name}"].append(at)
            bare = bare_startup(root)
            starts["bare"].append(bare["ready"])
            starts["bare_painted"].append(bare["painted"])
            bare = bare_startup(root, "webkit-default")
            starts["bare_gl"].append(bare["ready"])
            starts["bare_gl_painted"].append(bare["painted"])
            starts["runtime"].append(runtime_startup(root, []))
            starts["runtime_page"].append(runtime_startup(root, ["real"]))
        memory = {}
        for _ in range(2 if QUICK else 3):
            for windows in (1, 10):
                memory.setdefault(("app", windows), []).append(program_memory(root, docs[:windows]))
                memory.setdefault(("bare", windows), []).append(
                    self_measured_memory([os.path.join(BIN, "bare_window"), str(windows)]))
                memory.setdefault(("bare, WebKit's painting", windows), []).append(
                    self_measured_memory([os.path.join(BIN, "bare_window"), str(windows), "webkit-default"]))
                memory.setdefault(("runtime", windows), []).append(
                    self_measured_memory([os.path.join(BIN, "bench_app"), "windows", "fast", str(windows)]))
                memory.setdefault(("runtime+page", windows), []).append(
                    self_measured_memory([os.path.join(BIN, "bench_app"), "windows", "fast", str(windows), "real"]))
    summary = {}
    for key, samples in memory.items():
        summary[key] = {
            "shell": median([m["shell_rss_kib"] for m in samples]) / 1024,
            "children": median([m["children_rss_kib"] for m in samples]) / 1024,
            "total": median([m["shell_rss_kib"] + m["children_rss_kib"] for m in samples]) / 1024,
            "pss": median([m["total_pss_kib"] for m in samples]) / 1024,
            "breakdown": samples[-1].get("breakdown", {}),
        }
    return {k: median(v) for k, v in starts.items()}, summary


def print_table(title, header, rows):
    print(f"\n## {title}\n")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")


def main():
    print(f"load at the start: {load()}")
    print("painting on this machine: " + ("without compositing (GL here is software: no GPU render node)"
                                          if gl_is_software() else "WebKit's default (a GPU render node is there)"))
    with tempfile.TemporaryDirectory(prefix="pagewren-bench-files-", dir="/var/tmp") as folder:
        t = transfer(folder)
        first = first_reads(folder)
        machine = fresh_memory()
        stall = stalls(folder)
        together = parallel(folder)
        huge = huge_calls()
        before = before_reads(folder) if BEFORE else None
        stall_before = stalls(folder, with_extension(BEFORE)) if BEFORE else None
    starts, mem = startup_and_memory()
    with tempfile.TemporaryDirectory(prefix="pagewren-bench-threads-", dir="/var/tmp") as root:
        threads = web_threads_during_reads(PAGEWREN, root)
    assets = lines_of([os.path.join(BIN, "asset_bench")])
    end_load = load()
    print(f"load at the end of the measurements: {end_load}")
    if max(os.getloadavg()[:2]) > 2:
        print("NOTE: the load was above 2 during the run; the figures are noisy")

    def read(mib, lane):
        return t[("read", mib, lane)]

    print("\nEvery read and stall below runs in bench_app: the program's runtime, host and commands, without its "
          "menu bar, over the program's own page; read_file is called through the page's bridge and the files are "
          "granted through the host's state, not through an open request.")
    print_table("a 256 MiB read_file into the page, first and repeated (ms; every byte checked by a hash)",
                ["read", "app (fast lane, median)", "floor (lowest)", "app / floor", "beside it"],
                [["first (memory fresh to the page's process)", f"{first['first']:.1f}", f"{first['first_floor']:.1f}",
                  f"{first['first'] / first['first_floor']:.2f}×",
                  f"fresh, huge pages: {first['first_huge']:.1f}; fresh, small pages: {first['first_small']:.1f}"],
                 ["repeated (memory the page has used before)", f"{first['repeat']:.1f}", f"{first['copy']:.1f}",
                  f"{first['repeat'] / first['copy']:.2f}×",
                  f"memcpy in the same parts: {first['memcpy']:.1f} (app / memcpy "
                  f"{first['repeat'] / first['memcpy']:.2f}×)"]])
    print_table("how this machine faults in 256 MiB of fresh memory (one thread, huge pages; median ms)",
                ["just after freeing as much", "after two idle seconds", "idle / just freed"],
                [[f"{machine[0]:.1f}", f"{machine[2]:.1f}", f"{machine[2] / machine[0]:.1f}×"]])
    print("\nA repeated read lands in whatever memory the page's collector has let go by then, so it varies with "
          "the row above; the first read and its floor both follow memory just freed.")
    print("\nfirst-read floor: the app's own fill (the same parts and threads) into memory fresh to the process, "
          "with huge pages as the app asks and with small pages, twice each, measured in the same process just "
          "before the page's first read; copy limit: the same fill into memory already faulted in.")
    print_table("repeated read_file into the page (median ms; floors the lowest)",
                ["size", "app (fast lane)", "custom-scheme baseline", "copy limit", "memcpy", "baseline / app",
                 "app / copy limit", "app / memcpy"],
                [[f"{mib} MiB", f"{read(mib, 'fast'):.2f}", f"{read(mib, 'scheme'):.1f}", f"{read(mib, 'copy'):.2f}",
                  f"{read(mib, 'memcpy'):.2f}", f"{read(mib, 'scheme') / read(mib, 'fast'):.1f}×",
                  f"{read(mib, 'fast') / read(mib, 'copy'):.2f}×", f"{read(mib, 'fast') / read(mib, 'memcpy'):.2f}×"]
                 for mib in (1, 16, 256)])
    if before:
        print_table("read_file with the other build's extension, side by side (median ms)",
                    ["size", "before", "now", "copy limit", "before / copy limit", "now / copy limit"],
                    [[f"{mib} MiB", f"{before[('read', mib, 'before')]:.1f}", f"{before[('read', mib, 'now')]:.1f}",
                      f"{before[('read', mib, 'copy')]:.2f}",
                      f"{before[('read', mib, 'before')] / before[('read', mib, 'copy')]:.2f}×",
                      f"{before[('read', mib, 'now')] / before[('read', mib, 'copy')]:.2f}×"] for mib in (1, 16, 256)])
        print_table("save_over upload with the other build's extension, side by side (median ms)",
                    ["size", "before", "now"],
                    [[f"{mib} MiB", f"{before[('upload', mib, 'before')]:.1f}", f"{before[('upload', mib, 'now')]:.1f}"]
                     for mib in (16, 256)])
    stall_rows = [["now", what, f"{stall[what]['ms']:.0f}", f"{stall[what]['median_longest']:.0f}",
                   f"{stall[what]['longest']:.0f}"] for what in ("idle", "read", "save")]
    if stall_before:
        stall_rows += [["before", what, f"{stall_before[what]['ms']:.0f}", f"{stall_before[what]['median_longest']:.0f}",
                        f"{stall_before[what]['longest']:.0f}"] for what in ("idle", "read", "save")]
    print_table("the program's page's main thread during a 256 MiB read_file (hashed) and save_over (5 ms timer; ms)",
                ["extension", "operation", "median duration", "median longest gap", "longest gap"], stall_rows)
    print_table("8 fresh windows of the program's page reading 64 MiB each at once, first reads (ms)",
                ["app (8 windows, median makespan)", "floor (8 processes into fresh memory, lowest)", "app / floor"],
                [[f"{together['fast']:.0f}", f"{together['floor']:.0f}", f"{together['fast'] / together['floor']:.2f}×"]])
    print_table("another window's recent_list beside huge and deep bodies that the bridge refuses "
                "(median of 3 runs of 40 calls, ms; shell peak memory growth, MiB)",
                ["lane", "alone: median", "alone: longest", "beside: median", "beside: longest", "peak growth"],
                [[lane, f"{huge[lane]['alone_median']:.1f}", f"{huge[lane]['alone_longest']:.1f}",
                  f"{huge[lane]['beside_median']:.1f}", f"{huge[lane]['beside_longest']:.1f}",
                  f"{huge[lane]['peak_growth_mib']:.0f}"] for lane in ("fast", "scheme")])
    print_table("threads of the program's web process, 24 reads of a 32 MiB document at once",
                ["idle", "at most during the reads", "every read whole"],
                [[str(threads["idle"]), str(threads["peak"]), "yes" if threads["ok"] else "NO"]])
    print_table("save_over from the page to disk (median ms; the floor the lowest)",
                ["size", "app (fast lane)", "custom-scheme baseline", "floor (same fsyncs)", "baseline / app", "app / floor"],
                [[f"{mib} MiB", f"{t[('save', mib, 'fast')]:.1f}", f"{t[('save', mib, 'scheme')]:.1f}",
                  f"{t[('save', mib, 'floor')]:.1f}", f"{t[('save', mib, 'scheme')] / t[('save', mib, 'fast')]:.1f}×",
                  f"{t[('save', mib, 'fast')] / t[('save', mib, 'floor')]:.2f}×"] for mib in (16, 256)])
    print_table("upload: the save_over body reaching the shell, refused before any disk work (median ms)",
                ["size", "app (fast lane)", "custom-scheme baseline", "baseline / app"],
                [[f"{mib} MiB", f"{t[('upload', mib, 'fast')]:.1f}", f"{t[('upload', mib, 'scheme')]:.1f}",
                  f"{t[('upload', mib, 'scheme')] / t[('upload', mib, 'fast')]:.1f}×"] for mib in (16, 256)])
    print_table("start-up of build/bin/pagewren opening a document, against the bare window "
                "(median ms from the process start)",
                ["program: frontend_ready answered", "program: document shown", "bare window: page ready",
                 "bare window: first frame composited", "frontend_ready / bare ready", "document shown / bare frame",
                 "document shown / bare ready"],
                [[f"{starts['app_ready']:.0f}", f"{starts['app_shown']:.0f}", f"{starts['bare']:.0f}",
                  f"{starts['bare_painted']:.0f}", f"{starts['app_ready'] / starts['bare']:.2f}×",
                  f"{starts['app_shown'] / starts['bare_painted']:.2f}×",
                  f"{starts['app_shown'] / starts['bare']:.2f}×"]])
    print_table("the same bare window with WebKit's default painting (compositing with GL), for comparison "
                "(median ms from the process start)",
                ["page ready", "first frame composited", "program's frontend_ready / it", "program's document shown / it"],
                [[f"{starts['bare_gl']:.0f}", f"{starts['bare_gl_painted']:.0f}",
                  f"{starts['app_ready'] / starts['bare_gl']:.2f}×", f"{starts['app_shown'] / starts['bare_gl_painted']:.2f}×"]])
    print("\nBoth ends are the page's own clock. Document shown and the bare window's first frame are both taken "
          "once the compositor has taken the frame that shows them (the second requestAnimationFrame callback from "
          "the change on).")
    print_table("the program's page, its timeline (median ms from the process start)",
                ["HTML received", "DOMContentLoaded", "first paint", "frontend_ready answered", "document shown"],
                [[f"{starts['app_html']:.0f}", f"{starts['app_dcl']:.0f}", f"{starts['app_paint']:.0f}",
                  f"{starts['app_ready']:.0f}", f"{starts['app_shown']:.0f}"]])
    print_table("where the start-up goes: the program's runtime without its menu bar, to frontend_ready reaching the shell "
                "(median ms from the process start)",
                ["runtime over a one-line page", "runtime over the program's page", "bare window",
                 "one-line page / bare", "program's page / bare"],
                [[f"{starts['runtime']:.0f}", f"{starts['runtime_page']:.0f}", f"{starts['bare']:.0f}",
                  f"{starts['runtime'] / starts['bare']:.2f}×", f"{starts['runtime_page'] / starts['bare']:.2f}×"]])
    print_table("resident memory (median MiB; the program with one document per window, and its web/network processes)",
                ["program", "windows", "shell RSS", "child processes RSS", "total RSS", "total PSS"],
                [[name, str(windows), f"{mem[(name, windows)]['shell']:.0f}", f"{mem[(name, windows)]['children']:.0f}",
                  f"{mem[(name, windows)]['total']:.0f}", f"{mem[(name, windows)]['pss']:.0f}"]
                 for name in PROGRAMS for windows in (1, 10)])
    print("\napp: build/bin/pagewren; runtime: the same runtime, host and commands over a one-line page "
          "(bench_app), no menu bar; runtime+page: the same over the program's own page; bare: bench/bare_window, "
          "painting as the program chooses for this machine; bare, WebKit's painting: the same with WebKit's default "
          "painting")
    per_window = {n: (mem[(n, 10)]["total"] - mem[(n, 1)]["total"]) / 9 for n in PROGRAMS}
    per_window_pss = {n: (mem[(n, 10)]["pss"] - mem[(n, 1)]["pss"]) / 9 for n in PROGRAMS}
    per_window_shell = {n: (mem[(n, 10)]["shell"] - mem[(n, 1)]["shell"]) / 9 for n in PROGRAMS}
    print_table("per extra window (MiB)", ["program", "total RSS", "total PSS", "of it in the shell (RSS)",
                                           "RSS / bare", "PSS / bare"],
                [[n, f"{per_window[n]:.1f}", f"{per_window_pss[n]:.1f}", f"{per_window_shell[n]:.1f}",
                  f"{per_window[n] / per_window['bare']:.2f}×", f"{per_window_pss[n] / per_window_pss['bare']:.2f}×"]
                 for n in PROGRAMS])
    kinds = sorted(set().union(*(mem[(n, 10)]["breakdown"] for n in PROGRAMS)))
    print_table("where one web process's memory goes, with 10 windows open (PSS MiB)",
                ["kind"] + list(PROGRAMS) + ["app − bare"],
                [[kind] + [f"{mem[(n, 10)]['breakdown'].get(kind, 0) / 1024:.1f}" for n in PROGRAMS] +
                 [f"{(mem[('app', 10)]['breakdown'].get(kind, 0) - mem[('bare', 10)]['breakdown'].get(kind, 0)) / 1024:+.1f}"]
                 for kind in kinds])
    print_table("asset serving (median ms per request, embedded table)", ["asset", "bytes", "ms"],
                [[row["key"], str(row["bytes"]), f"{row['median_ms']:.3f}"] for row in assets if row["op"] == "asset"])
    for row in assets:
        if row["op"] == "asset-memory":
            growth = row["rss_after_21_rounds_kib"] - row["rss_after_one_round_kib"]
            print(f"\nRSS after serving all {row['assets']} assets once: {row['rss_after_one_round_kib'] / 1024:.1f} MiB; "
                  f"after 21 rounds: {row['rss_after_21_rounds_kib'] / 1024:.1f} MiB (growth {growth} KiB)")

    def save(mib, lane):
        return t[("save", mib, lane)]

    def upload(mib, lane):
        return t[("upload", mib, lane)]

    budgets = [
        ("first 256 MiB read_file within 3× of its floor", first["first"] / first["first_floor"], "<=", 3, "×"),
        ("256 MiB read_file ≥ 10× faster than the baseline", read(256, "scheme") / read(256, "fast"), ">=", 10, "×"),
        ("16 MiB read_file ≥ 4× faster than the baseline", read(16, "scheme") / read(16, "fast"), ">=", 4, "×"),
        ("the page's longest stall during a 256 MiB read_file under 50 ms", stall["read"]["longest"], "<", 50, " ms"),
        ("the page's longest stall during a 256 MiB save_over under 50 ms", stall["save"]["longest"], "<", 50, " ms"),
        ("8 windows reading 64 MiB at once within 2× of 8 floor processes", together["fast"] / together["floor"],
         "<=", 2, "×"),
        ("256 MiB save upload ≥ 5× faster than the baseline's", upload(256, "scheme") / upload(256, "fast"), ">=", 5, "×"),
        ("256 MiB save within 2× of the floor", save(256, "fast") / save(256, "floor"), "<=", 2, "×"),
        ("start-up to frontend_ready answered within 1.1× of the bare window's page ready",
         starts["app_ready"] / starts["bare"], "<=", 1.1, "×"),
        ("start-up to the document shown within 1.2× of the bare window's first frame",
         starts["app_shown"] / starts["bare_painted"], "<=", 1.2, "×"),
        ("per-window memory within 1.1× of the bare window (RSS)", per_window["app"] / per_window["bare"], "<=", 1.1, "×"),
        ("per-window memory within 1.15× of the bare window (PSS)", per_window_pss["app"] / per_window_pss["bare"],
         "<=", 1.15, "×"),
    ]
    print("\n## budgets\n")
    for name, value, op, limit, unit in budgets:
        met = value >= limit if op == ">=" else (value < limit if op == "<" else value <= limit)
        print(f"- {'MET ' if met else 'MISS'} {name}: {value:.2f}{unit}")
    # A floor is the best the machine can do for the same work: the app below one means the floor is wrong.
    floors = [("first 256 MiB read / its floor", first["first"] / first["first_floor"]),
              ("repeated 256 MiB read / copy limit", first["repeat"] / first["copy"]),
              ("repeated 256 MiB read / memcpy", first["repeat"] / first["memcpy"]),
              ("8 windows / 8 floor processes", together["fast"] / together["floor"]),
              ("16 MiB save / its floor", save(16, "fast") / save(16, "floor")),
              ("256 MiB save / its floor", save(256, "fast") / save(256, "floor"))]
    floors += [(f"repeated {mib} MiB read / {lane}", read(mib, "fast") / read(mib, lane))
               for mib in (1, 16, 256) for lane in ("copy", "memcpy")]
    broken = [(name, ratio) for name, ratio in floors if not ratio >= 1]
    for name, ratio in broken:
        print(f"- BROKEN FLOOR {name}: {ratio:.2f}×")
    print(f"\nload at the end: {load()}")
    if broken:
        sys.exit("a floor was beaten: it is not the best the machine can do, and the ratios against it mean nothing")


if __name__ == "__main__":
    main()
