#!/usr/bin/python3
"""The shell beside Debian's Chromium (--app) and a bare Qt web view, on the same https page.

Starts its own Xvfb, a private session bus, a test certificate authority and an HTTPS server on
127.0.0.1 that plays the organisation's server (its host name is mapped to loopback inside each
engine; every program gets a throwaway home whose NSS database trusts the authority). Then, runs
interleaved (the order turns each round), for each of ruvia-desktop, chromium --app=URL and
bare_view (bench/BareView.cpp, built with the project):

- start -> window mapped (the program's first top-level window viewable on the display);
- first contentful paint of the server's login page, from the start, and minus the intro (the
  time the shell's start page holds before it goes to the server; 0 for the others);
- USS and PSS of the whole process tree and USS of the browser process, the login page shown;
- the number of processes;
- CPU of the tree while the login page is shown and idle, then hidden (the shell and the bare
  view: WM_DELETE_WINDOW, they hide; Chromium: minimised as a window manager does it);
- CPU while the start page animates (a second start with every host name unresolvable: the
  shell and the others show local/index.html's offline notice, which keeps animating).

Prints medians and ranges, and the ratios shell / Chromium and shell / bare.

    bench/side-by-side/run.py [--build build/dev] [--runs 5] [--window 10] [--quick]
"""

import argparse
import http.server
import json
import os
import shutil
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness
from harness import ROOT, log

LOGIN_PAGE = b"""<!doctype html><html lang=pt-PT><meta charset=utf-8>
<meta name=viewport content="width=device-width"><title>Entrar</title>
<style>body{font:16px system-ui,sans-serif;margin:0;display:grid;place-items:center;height:100vh;
background:#f4f5f7}form{background:#fff;padding:32px;border-radius:8px;width:320px;
box-shadow:0 1px 3px #0002}label,input,button{display:block;width:100%;margin:8px 0}
input{padding:8px;box-sizing:border-box}button{padding:10px;background:#1d4ed8;color:#fff;border:0}
</style><form><h1>Entrar</h1><label>Utilizador<input name=u autocomplete=username></label>
<label>Palavra-passe<input name=p type=password autocomplete=current-password></label>
<button>Entrar</button></form></html>"""

FCP = """(() => {
  const e = performance.getEntriesByName('first-contentful-paint')[0];
  return e && location.pathname === '/login' && {origin: performance.timeOrigin, fcp: e.startTime};
})()"""


# ---------------------------------------------------------------------------------------------
# Loopback https server and trust

def make_certificates(work, host):
    pki = os.path.join(work, "pki")
    os.makedirs(pki)
    run = lambda *a: subprocess.run(a, cwd=pki, check=True, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
        "-out", "ca.pem", "-days", "2", "-subj", "/CN=RUVIA bench CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=keyCertSign,cRLSign")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key",
        "-out", "server.csr", "-subj", f"/CN={host}")
    with open(os.path.join(pki, "ext.cnf"), "w") as f:
        f.write(f"subjectAltName=DNS:{host}\nextendedKeyUsage=serverAuth\n"
                "basicConstraints=CA:FALSE\n")
    run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf")
    return pki


def trust_in_nss(home, pki):
    db = os.path.join(home, ".pki", "nssdb")
    os.makedirs(db, exist_ok=True)
    subprocess.run(["certutil", "-N", "-d", "sql:" + db, "--empty-password"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["certutil", "-A", "-d", "sql:" + db, "-n", "bench-ca", "-t", "C,,", "-i",
                    os.path.join(pki, "ca.pem")], check=True)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(LOGIN_PAGE)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(LOGIN_PAGE)

    do_HEAD = do_GET

    def log_message(self, *args):
        pass


def serve_https(pki):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(pki, "server.pem"), os.path.join(pki, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# ---------------------------------------------------------------------------------------------
# Memory

def memory(pids, root):
    uss = pss = browser = 0
    by_kind = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                fields = {}
                for line in f:
                    parts = line.split()
                    if len(parts) >= 2 and parts[1].isdigit():
                        fields[parts[0]] = int(parts[1])
        except OSError:
            continue
        u = fields.get("Private_Clean:", 0) + fields.get("Private_Dirty:", 0)
        uss += u
        kind = harness.process_type(pid)
        by_kind[kind] = round(by_kind.get(kind, 0) + u / 1024, 1)
        pss += fields.get("Pss:", 0)
        if pid == root:
            browser = u
    log("   USS by process, MB:", json.dumps(by_kind))
    return uss / 1024, pss / 1024, browser / 1024


# ---------------------------------------------------------------------------------------------
# Programs

class Programs:
    def __init__(self, args, display, bus, work, pki, port):
        self.args, self.display, self.bus, self.work, self.pki, self.port = \
            args, display, bus, work, pki, port
        self.count = 0

    def home(self, name):
        self.count += 1
        base = os.path.join(self.work, f"{name}-{self.count}")
        env = harness.throwaway_home(base)
        trust_in_nss(env["HOME"], self.pki)
        return base, env

    def rules(self, online):
        if not online:
            return harness.RESOLVER_RULES
        return f"MAP {self.args.host}:443 127.0.0.1:{self.port}"

    def start(self, name, online):
        """(process, devtools port, tree marker, start time)."""
        base, home = self.home(name)
        env = harness.base_environment(self.display, self.bus)
        env.update(home)
        devtools = harness.free_port()
        marker = None
        url = f"https://{self.args.host}/login" if online else \
            "file://" + os.path.join(ROOT, "local", "index.html")
        if name == "chromium":
            profile = os.path.join(base, "profile")
            os.makedirs(profile)
            marker = profile
            argv = ["chromium", "--app=" + url, "--user-data-dir=" + profile, "--no-first-run",
                    "--disable-background-networking", "--disable-component-update",
                    "--disable-sync", "--disable-quic", "--window-size=1280,820",
                    "--window-position=0,0", f"--host-resolver-rules={self.rules(online)}",
                    f"--remote-debugging-port={devtools}"]
            if os.getuid() == 0:
                argv.append("--no-sandbox")
        else:
            env["QT_QPA_PLATFORM"] = "xcb"
            env["QTWEBENGINE_CHROMIUM_FLAGS"] = f'--host-resolver-rules="{self.rules(online)}"'
            env["QTWEBENGINE_REMOTE_DEBUGGING"] = f"127.0.0.1:{devtools}"
            if os.getuid() == 0:
                env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
            if name == "shell":
                argv = [self.args.shell]
                for item in self.args.shell_env:
                    k, _, v = item.partition("=")
                    env[k] = env.get(k, "") + " " + v if k == "QTWEBENGINE_CHROMIUM_FLAGS" else v
            else:
                argv = [self.args.bare, url]
                # The shell composites in software when OpenGL is only a software renderer;
                # the bare view gets the same so that the frame path compares.
                if self.args.bare_software:
                    env["QT_QUICK_BACKEND"] = "software"
        started = time.time()
        proc = subprocess.Popen(argv, env=env, cwd=env["HOME"], stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(base, "stderr"), "wb"),
                                start_new_session=True)
        return proc, devtools, marker, started


def first_window(x11, pid):
    for w in x11.windows_of(pid):
        if x11.mapped(w):
            return w
    return None


def wait_mapped(x11, proc, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        w = first_window(x11, proc.pid)
        if w:
            return w
        if proc.poll() is not None:
            raise RuntimeError("the program ended before its window was mapped")
        time.sleep(0.005)
    raise RuntimeError("no window was mapped")


def server_run(name, programs, x11, xvfb_pid, args):
    proc, devtools, marker, started = programs.start(name, online=True)
    try:
        window = wait_mapped(x11, proc)
        mapped = time.time() - started
        def painted():
            state = harness.page_state(devtools,
                                       lambda u: u.startswith(f"https://{args.host}/"), FCP)
            return state if "origin" in state else None

        paint = harness.wait_for(painted, 60, f"the login page's first paint in {name}")
        fcp = (paint["origin"] + paint["fcp"]) / 1000 - started
        intro = max(0.0, paint["origin"] / 1000 - started - mapped) if name == "shell" else 0.0
        time.sleep(args.settle)
        pids = harness.tree(proc.pid, marker)
        uss, pss, browser = memory(pids, proc.pid)
        visible = harness.cpu_percent(proc.pid, marker, args.window)
        if name == "chromium":
            x11.minimise_like_a_wm(window)
        else:
            x11.request_close(window)
        harness.wait_for(lambda: not x11.mapped(window), 10, f"the {name} window to go")
        # Going hidden costs a short burst in every engine (tiles dropped, a collection): the
        # figure is the steady state after it.
        time.sleep(args.hidden_settle)
        hidden = harness.cpu_percent(proc.pid, marker, args.window)
        return {"mapped": mapped, "fcp": fcp, "fcp_minus_intro": fcp - intro, "uss": uss,
                "pss": pss, "browser_uss": browser, "processes": len(pids),
                "cpu_visible": visible, "cpu_hidden": hidden}
    finally:
        harness.stop(proc, marker)


def start_page_run(name, programs, x11, xvfb_pid, args):
    proc, devtools, marker, started = programs.start(name, online=False)
    try:
        wait_mapped(x11, proc)
        harness.wait_for(lambda: harness.page_state(devtools, lambda u: u.endswith("/index.html"),
                                                    harness.NOTICE_SHOWN)
                         .get("offline_notice_shown"),
                         30, f"the offline notice in {name}")
        time.sleep(args.settle)
        return {"cpu_start_page": harness.cpu_percent(proc.pid, marker, args.window)}
    finally:
        harness.stop(proc, marker)


ROWS = [
    ("mapped", "start -> window mapped", "s", 2),
    ("fcp", "first contentful paint", "s", 2),
    ("fcp_minus_intro", "  minus the intro", "s", 2),
    ("uss", "USS, process tree", "MB", 1),
    ("pss", "PSS, process tree", "MB", 1),
    ("browser_uss", "USS, browser process", "MB", 1),
    ("processes", "processes", "", 0),
    ("cpu_visible", "CPU visible, idle page", "%", 2),
    ("cpu_hidden", "CPU hidden", "%", 3),
    ("cpu_start_page", "CPU on the start page", "%", 1),
]
NAMES = ("shell", "chromium", "bare")


def table(results, runs):
    def cell(values, digits):
        if not values:
            return "-"
        med = statistics.median(values)
        if min(values) == max(values):
            return f"{med:.{digits}f}"
        return f"{med:.{digits}f} ({min(values):.{digits}f}-{max(values):.{digits}f})"

    def ratio(a, b):
        if not a or not b or statistics.median(b) == 0:
            return "-"
        return f"{statistics.median(a) / statistics.median(b):.2f}"

    lines = [f"| figure (median, range; {runs} runs) | shell | Chromium --app | bare Qt view "
             "| shell / Chromium | shell / bare |", "|---|---|---|---|---|---|"]
    for key, label, unit, digits in ROWS:
        v = {n: [r[key] for r in results[n] if key in r] for n in NAMES}
        name = f"{label} ({unit})" if unit else label
        lines.append(f"| {name} | {cell(v['shell'], digits)} | {cell(v['chromium'], digits)} | "
                     f"{cell(v['bare'], digits)} | {ratio(v['shell'], v['chromium'])} | "
                     f"{ratio(v['shell'], v['bare'])} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "dev"),
                        help="build folder holding bin/ruvia-desktop and bench/bare_view")
    parser.add_argument("--shell", help="ruvia-desktop to measure (default: the build's)")
    parser.add_argument("--bare", help="bare_view (default: the build's)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--window", type=float, default=10.0, help="seconds per CPU figure")
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds between the first paint and the figures")
    parser.add_argument("--hidden-settle", type=float, default=5.0,
                        help="seconds between hiding the window and the hidden CPU figure")
    parser.add_argument("--quick", action="store_true", help="3 runs, 3 s figures (under 5 min)")
    parser.add_argument("--only", action="append", choices=NAMES, help="measure only these")
    parser.add_argument("--host", default="app.ruvia.example",
                        help="the server's host name as the shell was built with it")
    parser.add_argument("--no-bare-software", dest="bare_software", action="store_false",
                        help="let the bare view composite with OpenGL")
    parser.add_argument("--shell-env", action="append", default=[], metavar="NAME=VALUE",
                        help="extra environment for the shell; QTWEBENGINE_CHROMIUM_FLAGS given "
                             "here is appended")
    parser.add_argument("--json", help="write every run's figures to this file")
    args = parser.parse_args()
    if args.quick:
        args.runs, args.window, args.settle, args.hidden_settle = 3, 3.0, 2.0, 3.0
    args.shell = args.shell or os.path.join(args.build, "bin", "ruvia-desktop")
    args.bare = args.bare or os.path.join(args.build, "bench", "bare_view")
    names = [n for n in NAMES if not args.only or n in args.only]
    for path in ([args.shell] if "shell" in names else []) + ([args.bare] if "bare" in names else []):
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is missing: build the project (targets ruvia-desktop, bare_view)")
    if "chromium" in names and not shutil.which("chromium"):
        sys.exit("no chromium: scripts/setup installs it")

    work = tempfile.mkdtemp(prefix="ruvia-bench-sbs-")
    server = None
    results = {n: [] for n in NAMES}
    began = time.monotonic()
    try:
        with harness.Session() as session:
            x11 = harness.X11(session.display)
            x11.announce_wm_hints()
            pki = make_certificates(work, args.host)
            server = serve_https(pki)
            programs = Programs(args, session.display, session.bus, work, pki,
                                server.server_address[1])
            log(f"Xvfb {session.display}; {os.cpu_count()} cores; load average "
                f"{os.getloadavg()}")
            for run in range(args.runs):
                order = names[run % len(names):] + names[:run % len(names)]
                for name in order:
                    figures = server_run(name, programs, x11, session.xvfb_pid, args)
                    figures.update(start_page_run(name, programs, x11, session.xvfb_pid, args))
                    results[name].append(figures)
                    log(f"run {run + 1} {name}: " + json.dumps({k: round(v, 3)
                                                                for k, v in figures.items()}))
    finally:
        if server:
            server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=2)
    print(table(results, args.runs))
    print(f"({os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f} at the end, "
          f"{time.monotonic() - began:.0f} s)")


if __name__ == "__main__":
    main()
