"""What the benchmarks share: an Xvfb display and a private session bus of their own, the CPU
of a program's whole process tree, its top-level X11 windows, a DevTools client just big enough
for Runtime.evaluate, throwaway homes and the environment a program starts in.

The benchmarks import it from this folder:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import harness
"""

import base64
import json
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import time
import urllib.request

from Xlib import X, Xatom, display as xdisplay, protocol

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
CLK_TCK = os.sysconf("SC_CLK_TCK")
SCREEN = "1600x1000x24"
WINDOW_W, WINDOW_H = 1280, 820  # the shell's main window size

# Every host name fails to resolve inside the engine: the start page stays offline and nothing
# leaves the machine.
RESOLVER_RULES = "MAP * ~NOTFOUND"

# The start page shows its offline notice.
NOTICE_SHOWN = "({offline_notice_shown: !document.getElementById('offline').hidden})"


def log(*args):
    print(*args, file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------------------------
# Xvfb and a private session bus

class Session:
    """An Xvfb display of its own (the first free number, SCREEN) and a private session bus,
    stopped on leaving the with-block: display, bus (its address) and xvfb_pid."""

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self._xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                       SCREEN, "-nolisten", "tcp", "-noreset"],
                                      pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self._bus = None
        self._tray = None
        try:
            number = b""
            while not number.endswith(b"\n"):
                chunk = os.read(read_fd, 16)
                if not chunk:
                    raise RuntimeError("Xvfb gave no display number")
                number += chunk
            self.display = ":" + number.decode().strip()
            self.xvfb_pid = self._xvfb.pid
            self._bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork",
                                          "--print-address=1"],
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            self.bus = self._bus.stdout.readline().decode().strip()
            self._tray = start_tray_host(self.display)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        finally:
            os.close(read_fd)
        return self

    def __exit__(self, *exc):
        if self._tray:
            self._tray.terminate()
            self._tray.wait()
        if self._bus:
            self._bus.terminate()
            self._bus.wait()
        self._xvfb.terminate()
        self._xvfb.wait()
        return False


def start_tray_host(display):
    """An XEmbed system tray (trayer) on the display: without a tray the shell minimises its
    window on close instead of hiding it, and the hidden figures need it hidden."""
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype",
                             "request", "--height", "28", "--transparent", "false"],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    d = xdisplay.Display(display)
    try:
        selection = d.intern_atom("_NET_SYSTEM_TRAY_S0")
        deadline = time.monotonic() + 15
        while d.get_selection_owner(selection) == X.NONE:
            if time.monotonic() > deadline or tray.poll() is not None:
                tray.kill()
                tray.wait()
                raise RuntimeError("trayer did not take the system tray selection")
            time.sleep(0.05)
    finally:
        d.close()
    return tray


# ---------------------------------------------------------------------------------------------
# Process tree CPU

def read_stat(pid):
    """(ppid, ticks) with ticks = utime+stime+cutime+cstime, or None if the process is gone.
    Counting reaped children keeps the sum steady when a child of the tree exits."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            data = f.read().decode("latin-1")
    except OSError:
        return None
    fields = data[data.rindex(")") + 2:].split()
    return int(fields[1]), sum(int(v) for v in fields[11:15])


def cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def process_type(pid):
    """Chromium's --type= of a helper process, else the program's name. Qt WebEngine rewrites its
    helpers' argv into one string, so look for the switch anywhere in it."""
    args = cmdline(pid)
    text = b" ".join(args).decode("latin-1")
    match = re.search(r"--type=(\S+)", text)
    if match:
        return match.group(1)
    return os.path.basename(text.split(" ", 1)[0]) if text else "?"


def tree(root, marker):
    """root and every descendant, plus any process whose command line holds marker (a helper
    that detached itself from the tree, e.g. a crash handler, still counts)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            st = read_stat(int(entry))
            if st:
                parents[int(entry)] = st[0]
    members = set()
    for pid in parents:
        p, seen = pid, 0
        while p and seen < 64:
            if p == root:
                members.add(pid)
                break
            p, seen = parents.get(p, 0), seen + 1
    if marker:
        m = marker.encode()
        for pid in parents:
            if any(m in arg for arg in cmdline(pid)):
                members.add(pid)
    return members


def snapshot(pids):
    out = {}
    for pid in pids:
        st = read_stat(pid)
        if st:
            out[pid] = st[1]
    return out


def thread_ticks(pids):
    """{(process type, thread name without its number): ticks} over the threads of pids."""
    out = {}
    for pid in pids:
        kind = process_type(pid)
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/stat", "rb") as f:
                    data = f.read().decode("latin-1")
            except OSError:
                continue
            name = re.sub(r"[0-9]+$", "", data[data.index("(") + 1:data.rindex(")")]).strip(":-_ ")
            fields = data[data.rindex(")") + 2:].split()
            key = (kind, name)
            out[key] = out.get(key, 0) + int(fields[11]) + int(fields[12])
    return out


def measure(root, marker, seconds, xvfb_pid):
    """% of one core used by the tree (and by Xvfb) over seconds, with a per-type breakdown."""
    members = tree(root, marker)
    before = snapshot(members)
    threads_before = thread_ticks(members)
    x_before = read_stat(xvfb_pid)[1]
    t0 = time.monotonic()
    time.sleep(seconds)
    members = tree(root, marker)
    after = snapshot(members)
    threads_after = thread_ticks(members)
    x_after = read_stat(xvfb_pid)[1]
    elapsed = time.monotonic() - t0
    by_type = {}
    total = 0
    for pid, ticks in after.items():
        delta = ticks - before.get(pid, 0)
        total += delta
        kind = process_type(pid)
        by_type[kind] = by_type.get(kind, 0) + delta
    # A helper that ended during the window was reaped by its parent in the tree, whose children's
    # times now hold the helper's whole life: take off what it had used before the window.
    gone = sum(ticks for pid, ticks in before.items() if pid not in after)
    total -= gone
    if gone:
        by_type["(ended)"] = -gone
    pct = lambda ticks: 100.0 * ticks / CLK_TCK / elapsed
    return {
        "percent": pct(total),
        "xvfb_percent": pct(x_after - x_before),
        "by_type": {k: round(pct(v), 2) for k, v in sorted(by_type.items())},
        "processes": len(after),
        "ended": sum(1 for pid in before if pid not in after),
        # Busiest threads (process type / thread name), live threads only.
        "threads": {f"{k[0]}/{k[1]}": round(pct(v - threads_before.get(k, 0)), 2)
                    for k, v in sorted(threads_after.items(),
                                       key=lambda kv: threads_before.get(kv[0], 0) - kv[1])[:8]
                    if v - threads_before.get(k, 0) > 0},
    }


def thread_ns(pids):
    out = {}
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    out[(pid, tid)] = int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    return out


def cpu_percent(root, marker, seconds):
    """% of one core used by the tree's threads over seconds. A thread born in the window counts
    whole; the last moments of one that ended in it are lost (a few microseconds)."""
    before = thread_ns(tree(root, marker))
    t0 = time.monotonic()
    time.sleep(seconds)
    after = thread_ns(tree(root, marker))
    elapsed = time.monotonic() - t0
    used = sum(ns - before.get(key, 0) for key, ns in after.items())
    return 100.0 * used / 1e9 / elapsed


# ---------------------------------------------------------------------------------------------
# X11

class X11:
    def __init__(self, name):
        self.d = xdisplay.Display(name)
        self.root = self.d.screen().root
        self.atom = lambda n: self.d.intern_atom(n)

    def windows_of(self, pid):
        """Top-level windows (children of the root) whose _NET_WM_PID is pid."""
        found = []
        for w in self.root.query_tree().children:
            try:
                prop = w.get_full_property(self.atom("_NET_WM_PID"), Xatom.CARDINAL)
                if prop and prop.value[0] == pid:
                    found.append(w)
            except Exception:
                pass
        return found

    def title(self, w):
        try:
            prop = w.get_full_property(self.atom("_NET_WM_NAME"), self.atom("UTF8_STRING"))
            if prop:
                return prop.value.decode("utf-8", "replace")
            name = w.get_wm_name()
            return name or ""
        except Exception:
            return ""

    def mapped(self, w):
        try:
            return w.get_attributes().map_state == X.IsViewable
        except Exception:
            return False

    def request_close(self, w):
        """What a window manager sends when the user closes the window."""
        protocols = self.atom("WM_PROTOCOLS")
        delete = self.atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=w, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        w.send_event(event, event_mask=X.NoEventMask)
        self.d.flush()

    def announce_wm_hints(self):
        """Tell clients that the (absent) window manager supports _NET_WM_STATE_HIDDEN, as a real
        one does: Chromium then takes that state as 'minimised'."""
        self.root.change_property(self.atom("_NET_SUPPORTED"), Xatom.ATOM, 32,
                                  [self.atom("_NET_WM_STATE"), self.atom("_NET_WM_STATE_HIDDEN")])
        self.d.flush()

    def minimise_like_a_wm(self, w):
        """What a window manager does on iconify: unmap the window, set WM_STATE Iconic and add
        _NET_WM_STATE_HIDDEN. Bare Xvfb has no window manager to do it for us."""
        w.unmap()
        w.change_property(self.atom("WM_STATE"), self.atom("WM_STATE"), 32, [3, 0])  # IconicState
        w.change_property(self.atom("_NET_WM_STATE"), Xatom.ATOM, 32, [self.atom("_NET_WM_STATE_HIDDEN")])
        self.d.flush()


# ---------------------------------------------------------------------------------------------
# DevTools protocol, just enough of a WebSocket client for Runtime.evaluate

class DevTools:
    def __init__(self, port, want):
        pages = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=5))
        pages = [p for p in pages if p.get("type") == "page" and want(p.get("url", ""))]
        if not pages:
            raise RuntimeError("no such page in the DevTools list")
        self.url = pages[0]["url"]
        ws = pages[0]["webSocketDebuggerUrl"]
        host_port, path = ws[len("ws://"):].split("/", 1)
        host, p = host_port.split(":")
        self.sock = socket.create_connection((host, int(p)), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /{path} HTTP/1.1\r\nHost: {host_port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise RuntimeError("DevTools closed the connection")
            head += chunk
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise RuntimeError("DevTools refused the WebSocket: " + head.decode("latin-1"))
        self.next_id = 1

    def _recv_exact(self, n):
        buf = b""
        while len(buf) < n:
            chunk = self.sock.recv(n - len(buf))
            if not chunk:
                raise RuntimeError("DevTools closed the connection")
            buf += chunk
        return buf

    def _send(self, text):
        data = text.encode()
        header = bytes([0x81])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        elif len(data) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
        mask = os.urandom(4)
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _recv(self):
        message = b""
        while True:
            b0, b1 = self._recv_exact(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._recv_exact(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._recv_exact(8))[0]
            payload = self._recv_exact(n)
            if b0 & 0x0F in (0x1, 0x0):
                message += payload
                if b0 & 0x80:
                    return message.decode()

    def evaluate(self, expression, timeout=15):
        self.sock.settimeout(timeout)
        mid = self.next_id
        self.next_id += 1
        self._send(json.dumps({"id": mid, "method": "Runtime.evaluate",
                               "params": {"expression": expression, "awaitPromise": True,
                                          "returnByValue": True}}))
        while True:
            reply = json.loads(self._recv())
            if reply.get("id") == mid:
                result = reply.get("result", {})
                if "exceptionDetails" in result:
                    raise RuntimeError(json.dumps(result["exceptionDetails"]))
                return result.get("result", {}).get("value")

    def close(self):
        self.sock.close()


def page_state(port, want, expression):
    try:
        dt = DevTools(port, want)
        try:
            return dt.evaluate(expression) or {"error": "no value"}
        finally:
            dt.close()
    except Exception as e:  # a probe that fails says so in the report, it does not stop the run
        return {"error": str(e)}


# ---------------------------------------------------------------------------------------------
# Programs

def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    raise RuntimeError("timed out waiting for " + what)


def throwaway_home(base):
    home = os.path.join(base, "home")
    env = {
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": os.path.join(base, "runtime"),
    }
    for d in env.values():
        os.makedirs(d, exist_ok=True)
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    return env


def base_environment(display, bus):
    env = dict(os.environ)
    for name in ("WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "XDG_SESSION_TYPE",
                 "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "QT_QPA_PLATFORMTHEME",
                 "QTWEBENGINE_CHROMIUM_FLAGS", "QTWEBENGINE_REMOTE_DEBUGGING"):
        env.pop(name, None)
    env["DISPLAY"] = display
    env["DBUS_SESSION_BUS_ADDRESS"] = bus
    return env


def stop(proc, marker):
    """Ends the program we started and whatever of its tree is left, each by its own pid."""
    members = tree(proc.pid, marker)
    try:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    except ProcessLookupError:
        pass
    time.sleep(0.5)
    for pid in members:
        if pid != proc.pid and read_stat(pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
