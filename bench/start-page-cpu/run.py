#!/usr/bin/python3
"""CPU of the start page: the real shell beside Debian's Chromium showing the same page.

Starts its own Xvfb and private session bus, then, one program after the other on that display:

1. ruvia-desktop (throwaway HOME/XDG folders, every host name unresolvable inside the engine, so the
   start page stays on its offline notice and keeps the orbit turning);
2. chromium --app=file://.../local/index.html (the page finds no host interface, shows the same
   offline notice and keeps animating).

For each program it measures the CPU of the whole process tree (utime+stime, children included,
from /proc/<pid>/stat) while the window shows the animating page, and again after the window was
hidden: the shell's main window gets WM_DELETE_WINDOW (it hides instead of closing); Chromium's
window is minimised the way a window manager does it (see minimise_like_a_wm). Each figure is the
median of several windows after a warm-up, in % of one core. Xvfb's own CPU is printed beside it.

Before the figures are taken, the DevTools protocol checks that each page really shows the offline
notice and animates, and reports document.visibilityState and how many animation frames the page
gets in one second, visible and hidden (--no-probe leaves that out). No probe runs inside a
measured window. At the end the shell is started a second time, which hands over to the first and
brings its window back: the page must be visible and animating again.

    bench/start-page-cpu/run.py [--shell build/bench/bin/ruvia-desktop] [--window 20] [--repeats 3]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import (NOTICE_SHOWN, RESOLVER_RULES, ROOT, SCREEN, WINDOW_H, WINDOW_W, X11,
                     Session, base_environment, free_port, log, measure, page_state, stop,
                     throwaway_home, wait_for)


PAGE_STATE = """(async () => {
  const frames = await new Promise((resolve) => {
    let n = 0; const start = performance.now();
    const tick = () => { n++; if (performance.now() - start < 1000) requestAnimationFrame(tick); else resolve(n); };
    requestAnimationFrame(tick);
    setTimeout(() => resolve(n), 2500);
  });
  const ring = document.getElementById('ring');
  return {
    visibility: document.visibilityState,
    offline_notice_shown: !document.getElementById('offline').hidden,
    running_animations: document.getAnimations().filter((a) => a.playState === 'running').length,
    ring_transform: getComputedStyle(ring).transform,
    animation_frames_in_1s: frames,
    has_host_interface: typeof window.__RUVIA__ !== 'undefined',
  };
})()"""


def start_shell(shell, display, bus, work, extra_env=()):
    port = free_port()
    env = base_environment(display, bus)
    env.update(throwaway_home(os.path.join(work, "shell")))
    env["QT_QPA_PLATFORM"] = "xcb"
    env["QTWEBENGINE_CHROMIUM_FLAGS"] = f'--host-resolver-rules="{RESOLVER_RULES}"'
    env["QTWEBENGINE_REMOTE_DEBUGGING"] = f"127.0.0.1:{port}"
    if os.getuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    for item in extra_env:
        name, _, value = item.partition("=")
        if name == "QTWEBENGINE_CHROMIUM_FLAGS":
            env[name] += " " + value
        else:
            env[name] = value
    proc = subprocess.Popen([shell], env=env, cwd=env["HOME"], stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(work, "shell.stderr"), "wb"),
                            start_new_session=True)

    def show_again():
        # A second start hands over to the running shell, which brings its main window back.
        subprocess.run([shell], env=env, cwd=env["HOME"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)

    return proc, port, None, show_again


def start_chromium(page, display, bus, work):
    port = free_port()
    profile = os.path.join(work, "chromium-profile")
    os.makedirs(profile)
    env = base_environment(display, bus)
    env.update(throwaway_home(os.path.join(work, "chromium")))
    args = ["chromium", "--app=file://" + page, "--user-data-dir=" + profile, "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-quic", f"--window-size={WINDOW_W},{WINDOW_H}", "--window-position=0,0",
            f"--host-resolver-rules={RESOLVER_RULES}", f"--remote-debugging-port={port}"]
    if os.getuid() == 0:
        args.append("--no-sandbox")
    proc = subprocess.Popen(args, env=env, cwd=env["HOME"], stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(work, "chromium.stderr"), "wb"),
                            start_new_session=True)
    return proc, port, profile, None


def run_program(name, start, want_page, hide, x11, args, display, bus, xvfb_pid, work):
    log(f"== {name}")
    proc, port, marker, show_again = start(display, bus, work)
    result = {"name": name}
    try:
        window = wait_for(lambda: next((w for w in x11.windows_of(proc.pid)
                                        if x11.mapped(w) and x11.title(w) == "RUVIA"), None),
                          60, f"the {name} window titled RUVIA")
        geometry = window.get_geometry()
        result["window"] = f"{geometry.width}x{geometry.height}"
        wait_for(lambda: page_state(port, want_page, NOTICE_SHOWN).get("offline_notice_shown"), 30,
                 f"the offline notice in {name}")
        if args.probe:
            result["page_visible"] = page_state(port, want_page, PAGE_STATE)
            log("   page (visible):", json.dumps(result["page_visible"]))
        for phase in ("visible", "hidden"):
            if phase == "hidden":
                hide(x11, window)
                wait_for(lambda: not x11.mapped(window), 10, f"the {name} window to go")
                if proc.poll() is not None:
                    raise RuntimeError(f"{name} ended when its window was hidden")
                time.sleep(1)
                if args.probe:
                    result["page_hidden"] = page_state(port, want_page, PAGE_STATE)
                    log("   page (hidden):", json.dumps(result["page_hidden"]))
            time.sleep(args.warmup)
            runs = []
            for i in range(args.repeats):
                m = measure(proc.pid, marker, args.window, xvfb_pid)
                log(f"   {phase} #{i + 1}: {m['percent']:.2f} % (Xvfb {m['xvfb_percent']:.2f} %, "
                    f"{m['processes']} processes) {json.dumps(m['by_type'])}")
                log(f"      busiest threads: {json.dumps(m['threads'])}")
                runs.append(m)
            result[phase] = {
                "median_percent": round(statistics.median(r["percent"] for r in runs), 2),
                "median_xvfb_percent": round(statistics.median(r["xvfb_percent"] for r in runs), 2),
                "runs": runs,
            }
        if show_again:
            # The window must come back whole after the hidden phase: mapped, the page visible
            # and animating again.
            show_again()
            wait_for(lambda: x11.mapped(window), 30, f"the {name} window to come back")
            time.sleep(1)
            result["page_shown_again"] = page_state(port, want_page, PAGE_STATE)
            log("   page (shown again):", json.dumps(result["page_shown_again"]))
    finally:
        stop(proc, marker)
    return result


def shell_hide(x11, window):
    x11.request_close(window)


def chromium_hide(x11, window):
    x11.minimise_like_a_wm(window)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--shell", default=None, help="path of ruvia-desktop")
    parser.add_argument("--page", default=os.path.join(ROOT, "local", "index.html"))
    parser.add_argument("--window", type=float, default=20.0, help="seconds per measurement")
    parser.add_argument("--warmup", type=float, default=5.0)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--only", choices=("shell", "chromium"))
    parser.add_argument("--no-probe", dest="probe", action="store_false",
                        help="skip the DevTools look at visibility and animation frames")
    parser.add_argument("--json", help="write the full results to this file")
    parser.add_argument("--shell-env", action="append", default=[], metavar="NAME=VALUE",
                        help="extra environment for the shell (to try engine switches); "
                             "QTWEBENGINE_CHROMIUM_FLAGS given here is appended to the bench's own")
    args = parser.parse_args()

    shell = args.shell
    if not shell:
        for build in ("bench", "default", ""):
            candidate = os.path.join(ROOT, "build", build, "bin", "ruvia-desktop")
            if os.access(candidate, os.X_OK):
                shell = candidate
                break
    if (args.only != "chromium") and not (shell and os.access(shell, os.X_OK)):
        sys.exit("no ruvia-desktop: build it (target ruvia-desktop) or pass --shell")
    if args.only != "shell" and not shutil.which("chromium"):
        sys.exit("no chromium: scripts/setup installs it")

    work = tempfile.mkdtemp(prefix="ruvia-bench-cpu-")
    results = {"screen": SCREEN, "window_seconds": args.window, "warmup_seconds": args.warmup,
               "repeats": args.repeats, "cores": os.cpu_count(), "programs": []}
    try:
        with Session() as session:
            display, bus = session.display, session.bus
            x11 = X11(display)
            x11.announce_wm_hints()
            log(f"Xvfb {display} {SCREEN}; load average {os.getloadavg()}")

            if args.only != "chromium":
                results["programs"].append(run_program(
                    "ruvia-desktop", lambda d, b, w: start_shell(shell, d, b, w, args.shell_env),
                    lambda url: url.endswith("/index.html"), shell_hide, x11, args, display, bus,
                    session.xvfb_pid, work))
            if args.only != "shell":
                results["programs"].append(run_program(
                    "chromium", lambda d, b, w: start_chromium(os.path.abspath(args.page), d, b, w),
                    lambda url: url.startswith("file://"), chromium_hide, x11, args, display, bus,
                    session.xvfb_pid, work))
            results["load_average_after"] = os.getloadavg()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=2)
    print(f"start page CPU, % of one core, median of {args.repeats} x {args.window:g} s "
          f"(Xvfb {SCREEN}; Xvfb's own CPU in brackets)")
    print(f"{'program':<16}{'visible':>18}{'hidden':>18}")
    for p in results["programs"]:
        cell = lambda ph: f"{p[ph]['median_percent']:.2f} ({p[ph]['median_xvfb_percent']:.2f})"
        print(f"{p['name']:<16}{cell('visible'):>18}{cell('hidden'):>18}")


if __name__ == "__main__":
    main()
