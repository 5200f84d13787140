#!/usr/bin/python3
"""A private desktop for running Orvanta where there is no screen.

  virtual-desktop.py start DIR          a virtual X server, a session bus of its
                                        own, a window manager (openbox) and a
                                        tray host (trayer); returns once all are
                                        ready. DIR/env holds DISPLAY,
                                        DBUS_SESSION_BUS_ADDRESS and
                                        QT_QPA_PLATFORM for `source`.
  virtual-desktop.py stop DIR           ends what `start` began
  virtual-desktop.py window DIR REGEX [SECONDS]
                                        waits for a shown top-level window whose
                                        title matches REGEX and prints its id
  virtual-desktop.py viewable DIR ID    exit 0 when the window is on screen
  virtual-desktop.py tray DIR           prints the icons embedded in the tray
                                        (exit 1 when there is none)
  virtual-desktop.py shot DIR FILE [ID] a PNG of the window ID, else of the screen
  virtual-desktop.py greeting PORT [SECONDS]
                                        waits for a server on 127.0.0.1:PORT and
                                        prints the first line it sends
  virtual-desktop.py running PROGRAM    prints the ids of the processes that run
                                        the program file PROGRAM
  virtual-desktop.py guard PID MARK [DIR]
                                        starts a watchdog outside the caller's
                                        process tree and prints its id: once the
                                        process PID is gone, however it ended, the
                                        watchdog kills every process whose
                                        environment holds ORVANTA_DESKTOP_MARK=MARK
                                        and removes DIR
  virtual-desktop.py sweep MARK         kills those processes now

Uses Debian's Xvfb, dbus-daemon, openbox, trayer, xdotool, xwininfo, xprop and
ImageMagick's import. A tool that is missing is an error, never a silent pass.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

TOOLS = {
    "Xvfb": "xvfb", "dbus-daemon": "dbus-daemon", "openbox": "openbox",
    "trayer": "trayer", "xdotool": "xdotool", "xwininfo": "x11-utils",
    "xprop": "x11-utils", "import": "imagemagick",
}


def die(message):
    print("virtual-desktop: " + message, file=sys.stderr)
    sys.exit(2)


def need_tools():
    missing = sorted({pkg for tool, pkg in TOOLS.items() if shutil.which(tool) is None})
    if missing:
        die("missing Debian packages: " + " ".join(missing))


def wait_until(test, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        result = test()
        if result:
            return result
        time.sleep(0.1)
    die(what + " not ready after %d s" % seconds)


def read_env(folder):
    env = dict(os.environ)
    try:
        with open(os.path.join(folder, "env")) as f:
            for line in f:
                m = re.match(r"export (\w+)='(.*)'$", line.strip())
                if m:
                    env[m.group(1)] = m.group(2)
    except OSError:
        die("no desktop in " + folder)
    return env


def run(argv, env, timeout=10):
    try:
        return subprocess.run(argv, env=env, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(argv, 124, "", "timed out")


def spawn_with_fd(argv, flag, folder, name, env):
    """Starts a server that writes its address on a file descriptor named by
    `flag`; returns the process and the first line it wrote."""
    r, w = os.pipe()
    log = open(os.path.join(folder, name + ".log"), "wb")
    p = subprocess.Popen(argv + [flag, str(w)], pass_fds=(w,), stdin=subprocess.DEVNULL,
                         stdout=log, stderr=log, env=env, start_new_session=True)
    os.close(w)
    line = b""
    with os.fdopen(r, "rb") as f:
        line = f.readline().strip()
    if not line:
        p.kill()
        die(name + " did not start (see %s.log)" % os.path.join(folder, name))
    return p, line.decode()


def spawn(argv, folder, name, env):
    log = open(os.path.join(folder, name + ".log"), "wb")
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                            env=env, start_new_session=True)


def tree(env):
    """Every window under the root as (depth, id, title, classes, width, height)."""
    r = run(["xwininfo", "-root", "-tree"], env)
    windows = []
    for line in r.stdout.splitlines():
        m = re.match(r'^(\s+)(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)):? \((.*)\)\s+(\d+)x(\d+)',
                     line)
        if m:
            windows.append((len(m.group(1)), int(m.group(2), 16), m.group(3) or "",
                            re.findall(r'"([^"]*)"', m.group(4)),
                            int(m.group(5)), int(m.group(6))))
    return windows


def selection_owned(display, name):
    """True once some client owns the X selection `name` (libX11 through ctypes)."""
    import ctypes
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XGetSelectionOwner.restype = ctypes.c_ulong
    x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(display.encode())
    if not d:
        return False
    try:
        return x.XGetSelectionOwner(d, x.XInternAtom(d, name.encode(), 0)) != 0
    finally:
        x.XCloseDisplay(d)


def tray_icons(env):
    """Windows of other programs that sit inside the tray host's window."""
    icons = []
    host_depth = None
    for depth, wid, title, classes, width, height in tree(env):
        if host_depth is not None and depth <= host_depth:
            host_depth = None
        if host_depth is None:
            if "trayer" in classes:
                host_depth = depth
            continue
        if classes and "trayer" not in classes and width > 1 and height > 1:
            icons.append((wid, title, classes))
    return icons


def start(folder):
    need_tools()
    os.makedirs(folder, exist_ok=True)
    env = dict(os.environ)
    for key in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"):
        env.pop(key, None)
    pids = open(os.path.join(folder, "pids"), "w")

    def record(p):
        # Each process goes on the list as it starts, so `stop` ends it
        # even when a later step fails.
        pids.write("%d\n" % p.pid)
        pids.flush()
    xvfb, number = spawn_with_fd(["Xvfb", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                                  "-noreset", "-dpi", "96"], "-displayfd", folder, "xvfb", env)
    record(xvfb)
    env["DISPLAY"] = ":" + number
    bus, address = spawn_with_fd(["dbus-daemon", "--session", "--nofork",
                                  "--address=unix:tmpdir=" + folder],
                                 "--print-address", folder, "dbus", env)
    record(bus)
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    record(spawn(["openbox", "--sm-disable"], folder, "openbox", env))
    wait_until(lambda: "window id" in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                          env).stdout, 20, "the window manager")
    record(spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                  "--height", "24", "--SetDockType", "true"], folder, "trayer", env))
    # Programs look for a tray through the owner of this selection.
    wait_until(lambda: selection_owned(env["DISPLAY"], "_NET_SYSTEM_TRAY_S0"), 20, "the tray")
    pids.close()
    # Qt programs started with this environment show on this display, even
    # where the caller's environment points them elsewhere.
    env["QT_QPA_PLATFORM"] = "xcb"
    with open(os.path.join(folder, "env"), "w") as f:
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM"):
            f.write("export %s='%s'\n" % (key, env[key]))
        f.write("unset WAYLAND_DISPLAY XAUTHORITY\n")


def stop(folder):
    try:
        with open(os.path.join(folder, "pids")) as f:
            pids = [int(x) for x in f.read().split()]
    except OSError:
        return
    for pid in reversed(pids):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    end = time.monotonic() + 5
    for pid in pids:
        while time.monotonic() < end:
            try:
                if os.waitpid(pid, os.WNOHANG)[0]:
                    break
            except ChildProcessError:
                # Not a child of this process: wait for it to be gone.
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    break
            time.sleep(0.05)
        else:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    os.remove(os.path.join(folder, "pids"))


def window(folder, regex, seconds):
    env = read_env(folder)

    def found():
        r = run(["xdotool", "search", "--onlyvisible", "--name", regex], env)
        ids = r.stdout.split()
        return ids[0] if ids else None
    print(wait_until(found, seconds, "a window named " + regex))


def greeting(port, seconds):
    import socket

    def first_line():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                return s.makefile("rb").readline().decode("latin-1").rstrip("\r\n")
        except OSError:
            return None
    print(wait_until(first_line, seconds, "a server on port %d" % port))


MARK_VARIABLE = b"ORVANTA_DESKTOP_MARK="


def processes():
    """The ids of the processes now running, from one listing of /proc."""
    return [int(name) for name in os.listdir("/proc") if name.isdigit()]


def running(program):
    """The processes that run the program file `program`."""
    found = []
    for pid in processes():
        try:
            if os.readlink("/proc/%d/exe" % pid) == program:
                found.append(pid)
        except OSError:
            pass
    return found


def marked(mark):
    """The processes (but this one) whose environment holds the mark. Every
    process a test starts inherits it: the desktop's servers, the program and
    the daemon it launches in a session of its own."""
    entry = MARK_VARIABLE + mark.encode()
    found = []
    for pid in processes():
        if pid == os.getpid():
            continue
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                if entry in f.read().split(b"\0"):
                    found.append(pid)
        except OSError:
            pass
    return found


def sweep(mark):
    """Kills the marked processes, again until none is left (one may start
    another meanwhile); a bounded number of rounds."""
    for _ in range(50):
        pids = marked(mark)
        if not pids:
            return
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)


def start_time(pid):
    """The start time of the process `pid` (which tells it from a later process
    given the same id), or None when there is no such process."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            # The fields after the program's name, which may hold spaces.
            return f.read().rsplit(")", 1)[1].split()[19]
    except (OSError, IndexError):
        return None


def guard(pid, mark, folder):
    """Starts the watchdog of the process `pid` and prints its id. It runs in
    a session of its own, child of no process of the test, so whatever kills
    the test's process tree leaves it to do its work."""
    watched = start_time(pid)
    if watched is None:
        die("no process %d to watch" % pid)
    r, w = os.pipe()
    if os.fork():
        os.close(w)
        with os.fdopen(r) as f:
            print(f.read().strip())
        os.wait()
        return
    os.close(r)
    os.setsid()
    if os.fork():
        os._exit(0)
    os.write(w, b"%d\n" % os.getpid())
    os.close(w)
    quiet = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(quiet, fd)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    while start_time(pid) == watched:
        time.sleep(0.2)
    sweep(mark)
    if folder:
        shutil.rmtree(folder, ignore_errors=True)
    os._exit(0)


def main(argv):
    if len(argv) >= 3 and argv[1] == "greeting":
        greeting(int(argv[2]), float(argv[3]) if len(argv) > 3 else 20)
        return 0
    if len(argv) >= 3 and argv[1] == "running":
        for pid in running(argv[2]):
            print(pid)
        return 0
    if len(argv) >= 4 and argv[1] == "guard":
        guard(int(argv[2]), argv[3], os.path.abspath(argv[4]) if len(argv) > 4 else None)
        return 0
    if len(argv) >= 3 and argv[1] == "sweep":
        sweep(argv[2])
        return 0
    if len(argv) < 3:
        die(__doc__.strip())
    command, folder = argv[1], os.path.abspath(argv[2])
    rest = argv[3:]
    if command == "start":
        start(folder)
    elif command == "stop":
        stop(folder)
    elif command == "window" and rest:
        window(folder, rest[0], float(rest[1]) if len(rest) > 1 else 20)
    elif command == "viewable" and rest:
        r = run(["xwininfo", "-id", rest[0]], read_env(folder))
        return 0 if "IsViewable" in r.stdout else 1
    elif command == "tray":
        icons = tray_icons(read_env(folder))
        for wid, title, classes in icons:
            print("0x%x %s %s" % (wid, title or "-", "/".join(classes)))
        return 0 if icons else 1
    elif command == "shot" and rest:
        target = rest[1] if len(rest) > 1 else "root"
        r = run(["import", "-window", target, rest[0]], read_env(folder), timeout=30)
        if r.returncode != 0:
            die("no screenshot: " + r.stderr.strip())
    else:
        die(__doc__.strip())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
