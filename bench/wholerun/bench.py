"""Whole-run bench: Gridscope against a Puppeteer script and a bare CDP client on the same pages.

Serves generated pages on loopback, runs the three contenders interleaved over several rounds (each
with a fresh browser profile and the same browser switches), and prints medians, ratios, start-up
times and Gridscope's peak resident memory. Started by scripts/bench.sh.
"""
import argparse
import datetime
import functools
import http.server
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CHROMIUM = "/usr/bin/chromium"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser_args(port, profile, extra):
    """The switch list Gridscope builds for a headless start (browser/browser_args.cpp)."""
    args = [f"--remote-debugging-port={port}", "--headless", f"--user-data-dir={profile}",
            "--disable-backgrounding-occluded-windows", "--disable-renderer-backgrounding"]
    if os.geteuid() == 0:
        args.append("--no-sandbox")
    return args + extra + ["--new-window", "about:blank"]


def proc_status(pid):
    values = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("VmRSS", "VmHWM"):
                    values[key] = int(rest.split()[0]) * 1024
    except OSError:
        pass
    return values


def ini_quote(text):
    return f'"{text}"' if text else ""


class Bench:
    def __init__(self, opts):
        self.opts = opts
        self.root = tempfile.mkdtemp(prefix="gs-bench-")
        self.site = os.path.join(self.root, "site")
        os.mkdir(self.site)
        subprocess.run([sys.executable, os.path.join(HERE, "gen_pages.py"), self.site, str(opts.pages)], check=True)
        self.server = serve(self.site)
        base = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.urls = [f"{base}p{i}.html" for i in range(1, opts.pages + 1)]
        self.extra = opts.extra_args.split()
        self.runs = 0
        self.attached = []  # the floor's time from spawning the browser to an attached page session
        self.page_bytes = statistics.mean(os.path.getsize(os.path.join(self.site, f"p{i}.html"))
                                          for i in range(1, opts.pages + 1))

    def fresh_dir(self, name):
        self.runs += 1
        path = os.path.join(self.root, f"{self.runs:02d}-{name}")
        os.mkdir(path)
        return path

    # ---- Gridscope
    def gridscope(self, save_log=False, perf=None):
        home = self.fresh_dir("gridscope")
        port, http_port = free_port(), free_port()
        with open(os.path.join(home, "config.ini"), "w", encoding="utf-8", newline="") as f:
            f.write(f"[Browser]\r\nChromeExe={CHROMIUM}\r\nPort={port}\r\nShowBrowserWindow=0\r\n"
                    f"SaveLog={1 if save_log else 0}\r\nQuit=1\r\nExtraArgs={ini_quote(self.opts.extra_args)}\r\n"
                    f"[HTTPServer]\r\nBindings=127.0.0.1\r\nPort={http_port}\r\n")
        with open(os.path.join(home, "cmd.txt"), "w", encoding="utf-8", newline="") as f:
            f.write("".join(u + "\r\n" for u in self.urls))
        env = dict(os.environ)
        if not self.opts.show:
            for key in ("DISPLAY", "WAYLAND_DISPLAY"):
                env.pop(key, None)
            env["QT_QPA_PLATFORM"] = "offscreen"
        data_dir = os.path.join(home, "log")
        samples = []
        start_wall = time.time()
        start = time.monotonic()
        out = open(os.path.join(home, "stdout.log"), "wb")
        proc = subprocess.Popen([self.opts.gridscope, "--home", home], stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, env=env)
        recorder = None
        if perf:  # attached from outside, so that the samples below still see gridscope itself
            recorder = subprocess.Popen(["perf", "record", "-q", "--call-graph", os.environ.get("BENCH_CALLGRAPH", "fp"), "-F", "1999", "-p", str(proc.pid), "-o", perf],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        hwm = 0
        browser_cmdline = None
        launched = None
        while proc.poll() is None:
            st = proc_status(proc.pid)
            if st:
                hwm = max(hwm, st.get("VmHWM", 0))
                samples.append((time.monotonic() - start, st.get("VmRSS", 0), data_size(data_dir)))
            if browser_cmdline is None:
                browser_cmdline = child_cmdline(proc.pid)
                if browser_cmdline is not None:
                    launched = time.monotonic() - start
            if time.monotonic() - start > self.opts.limit:
                proc.kill()
                raise RuntimeError(f"gridscope did not finish within {self.opts.limit} s; see {home}")
            time.sleep(0.05)
        wall = time.monotonic() - start
        out.close()
        if recorder:
            recorder.wait(timeout=60)
        if proc.returncode != 0:
            raise RuntimeError(f"gridscope exited with {proc.returncode}; see {home}")
        lines = data_lines(data_dir)
        return {"wall": wall, "hwm": hwm, "samples": samples, "home": home, "start_wall": start_wall,
                "lines": lines, "cmdline": browser_cmdline, "launched": launched}

    # ---- Puppeteer and the floor
    def node(self, script, name, extra=None):
        work = self.fresh_dir(name)
        port = free_port()
        job = {"chromium": CHROMIUM, "port": port, "urls": self.urls,
               "args": browser_args(port, os.path.join(work, "profile"), self.extra if extra is None else extra),
               "browserLog": os.path.join(work, "browser.log"), "out": os.path.join(work, "data.txt")}
        job_file = os.path.join(work, "job.json")
        with open(job_file, "w") as f:
            json.dump(job, f)
        env = dict(os.environ, NODE_PATH=self.opts.node_modules)
        start = time.monotonic()
        proc = subprocess.run(["node", os.path.join(HERE, script), job_file], capture_output=True, env=env,
                              timeout=self.opts.limit)
        wall = time.monotonic() - start
        if proc.returncode != 0:
            raise RuntimeError(f"{script} failed: {proc.stderr.decode(errors='replace')[-2000:]}")
        report = json.loads(proc.stdout.decode().strip().splitlines()[-1])
        lines = 0
        if os.path.exists(job["out"]):
            with open(job["out"], "rb") as f:
                lines = f.read().count(b"\n")
        if report.get("attachedMs") is not None:
            self.attached.append(report["attachedMs"] / 1000.0)
        return {"wall": wall, "browser_start": report["browserStartMs"] / 1000.0, "walk": report["walkMs"] / 1000.0,
                "close": report["closeMs"] / 1000.0, "lines": lines}

    def cleanup(self):
        self.server.shutdown()
        if not self.opts.keep:
            shutil.rmtree(self.root, ignore_errors=True)


def data_size(log_dir):
    try:
        return sum(os.path.getsize(os.path.join(log_dir, n)) for n in os.listdir(log_dir) if n.endswith("_data.txt"))
    except OSError:
        return 0


def data_lines(log_dir):
    total = 0
    for n in os.listdir(log_dir):
        if n.endswith("_data.txt"):
            with open(os.path.join(log_dir, n), "rb") as f:
                total += f.read().count(b"\n")
    return total


def child_cmdline(pid):
    """The command line of the browser that gridscope started, when it is running."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            children = f.read().split()
    except OSError:
        return None
    for child in children:
        try:
            with open(f"/proc/{child}/cmdline", "rb") as f:
                argv = f.read().decode(errors="replace").split("\0")[:-1]
        except OSError:
            continue
        if any(a.startswith("--remote-debugging-port=") for a in argv):
            return argv
    return None


LOG_LINE = re.compile(r"^(\d{4})/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d):(\d{3}) (.*)$")


def read_log(home):
    events = []
    log_dir = os.path.join(home, "log")
    for name in sorted(os.listdir(log_dir)):
        if not re.fullmatch(r"\d{8}\.txt", name):
            continue
        with open(os.path.join(log_dir, name), encoding="utf-8", errors="replace") as f:
            for line in f:
                m = LOG_LINE.match(line.rstrip("\r\n"))
                if not m:
                    continue
                y, mo, d, h, mi, s, ms = (int(x) for x in m.groups()[:7])
                t = datetime.datetime(y, mo, d, h, mi, s, ms * 1000).timestamp()
                events.append((t, m.group(8)))
    return events


def startup_figures(run):
    events = read_log(run["home"])
    start = run["start_wall"]
    ready = next((t for t, text in events if text.startswith("CDP Ready")), None)
    first_nav = next((t for t, text in events if text.startswith("Advance - URL=")), None)
    # From each load event to the navigation it lets go: the program's own share of a page.
    gaps, pending = [], None
    for t, text in events:
        if text == "OnLoadEventFired":
            pending = t
        elif text.startswith("Advance - URL=") and pending is not None:
            gaps.append(t - pending)
            pending = None
    return {"ready": None if ready is None else ready - start,
            "first_nav": None if first_nav is None else first_nav - start,
            "gap": statistics.median(gaps) if gaps else None, "gaps": len(gaps)}


def rss_profile(run, pages):
    """Resident memory at page ~50 (or the middle) and at the end, from the data file's growth."""
    samples = [s for s in run["samples"] if s[1] > 0]
    if not samples:
        return None
    final = max(s[2] for s in samples) or 1
    mark = 50 if pages >= 100 else pages // 2
    at_mark = next((s[1] for s in samples if s[2] * pages >= final * mark), samples[-1][1])
    after = [s[1] for s in samples if s[2] * pages >= final * mark]
    return {"mark": mark, "at_mark": at_mark, "max_after": max(after) if after else at_mark, "end": samples[-1][1]}


def mb(n):
    return f"{n / 1048576:.1f} MB"


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--pages", type=int, default=100)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--gridscope", required=True)
    p.add_argument("--node-modules", required=True)
    p.add_argument("--extra-args", default="", help="browser switches given to all three (Gridscope's ExtraArgs)")
    p.add_argument("--b-args", default="", help="switches of the contender floor-b (to weigh switches: "
                   "--only floor,floor-b)")
    p.add_argument("--only", default="gridscope,puppeteer,floor")
    p.add_argument("--limit", type=int, default=1200, help="seconds before a run counts as hung")
    p.add_argument("--keep", action="store_true", help="keep the temporary folder (logs, data files)")
    p.add_argument("--perf", metavar="FILE", help="one more gridscope run under perf record, into FILE")
    p.add_argument("--show", action="store_true", help="keep DISPLAY (the window shows) instead of offscreen")
    opts = p.parse_args()

    only = opts.only.split(",")
    bench = Bench(opts)
    version = subprocess.run([CHROMIUM, "--version"], capture_output=True, text=True).stdout.strip()
    print(f"{datetime.datetime.now():%Y-%m-%d %H:%M} · {os.cpu_count()} cores · load {os.getloadavg()[0]:.2f} · "
          f"{version}")
    print(f"{opts.pages} pages of {bench.page_bytes / 1024:.0f} KB on loopback, {opts.rounds} rounds, "
          f"switches: {opts.extra_args or '(none beyond the standard ones)'}")
    walls = {k: [] for k in only}
    browser_starts, gs_runs, phases = [], [], {}
    try:
        for r in range(opts.rounds):
            order = only[r % len(only):] + only[:r % len(only)]  # each contender leads a round in turn
            row = []
            for name in order:
                if name == "gridscope":
                    res = bench.gridscope()
                    gs_runs.append(res)
                elif name == "puppeteer":
                    res = bench.node("puppeteer_walk.js", name)
                elif name == "floor-b":
                    res = bench.node("cdp_floor.js", name, opts.b_args.split())
                else:
                    res = bench.node("cdp_floor.js", name)
                if "browser_start" in res:
                    browser_starts.append(res["browser_start"])
                    phases.setdefault(name, []).append((res["browser_start"], res["walk"], res["close"]))
                walls[name].append(res["wall"])
                row.append(f"{name} {res['wall']:.2f} s" + (f" ({res['lines']} data lines)" if res["lines"] else ""))
            print(f"round {r + 1}: " + ", ".join(row), flush=True)
        timed = bench.gridscope(save_log=True) if "gridscope" in only else None
        startup = startup_figures(timed) if timed else None
        if opts.perf:
            print(f"perf run: {bench.gridscope(perf=os.path.abspath(opts.perf))['wall']:.2f} s, profile in {opts.perf}")
    finally:
        bench.cleanup()

    med = {k: statistics.median(v) for k, v in walls.items() if v}
    print("median wall time: " + ", ".join(f"{k} {v:.2f} s" for k, v in med.items()))
    if "gridscope" in med and "puppeteer" in med:
        print(f"gridscope/puppeteer: {med['gridscope'] / med['puppeteer']:.2f}   (target <= 0.90)")
    if "gridscope" in med and "floor" in med:
        print(f"gridscope/floor:     {med['gridscope'] / med['floor']:.2f}   (target <= 1.10)")
    for name, rows in phases.items():
        start, walk, close = (statistics.median(col) for col in zip(*rows))
        print(f"{name} phases (median): browser start {start:.2f} s, pages {walk:.2f} s, browser close {close:.2f} s")
    if timed:
        s = startup
        fmt = lambda v: "n/a" if v is None else f"{v * 1000:.0f} ms"
        own = f"{statistics.median(browser_starts) * 1000:.0f} ms" if browser_starts else "n/a"
        attached = f"{statistics.median(bench.attached) * 1000:.0f} ms" if bench.attached else "n/a"
        launched = "n/a" if timed["launched"] is None else f"{timed['launched'] * 1000:.0f} ms"
        print(f"start-up (SaveLog=1 run): browser started after {launched}, \"CDP Ready\" after {fmt(s['ready'])}, "
              f"first navigation after {fmt(s['first_nav'])}")
        print(f"the browser's own start (peers, median): endpoint after {own}, page attached after {attached} (floor)")
        print(f"load event to next navigation (SaveLog=1 run, median of {s['gaps']}): {fmt(s['gap'])}")
        if timed["cmdline"]:
            print("gridscope's browser: " + " ".join(timed["cmdline"][1:]))
    if gs_runs:
        hwm = max(r["hwm"] for r in gs_runs)
        prof = rss_profile(gs_runs[-1], opts.pages)
        line = f"peak RSS of the gridscope process: {mb(hwm)}"
        if prof:
            line += (f" (last round: {mb(prof['at_mark'])} at page ~{prof['mark']}, at most "
                     f"{mb(prof['max_after'])} after it, {mb(prof['end'])} at the end)")
        print(line)
    if opts.keep:
        print(f"kept: {bench.root}")


if __name__ == "__main__":
    main()
