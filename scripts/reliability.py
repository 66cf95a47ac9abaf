#!/usr/bin/env python3
"""The reliability run behind `make reliability`.

Attacks the built program and its server core from outside: hostile peers, load, a locked
store, many clients, signals at bad moments, hostile paths. Each attack is bounded in
count and time, targets loopback only, and measures what happened: counts, times, CPU and
memory. The results go to docs/reliability.md with the command that repeats each attack.

Usage: scripts/reliability.py [--build build] [--tsan-build build-tsan] [--only NAME ...]
                              [--output docs/reliability.md]
"""

import argparse
import contextlib
import os
import random
import resource
import shutil
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

ATTACKS = []
# No phase of an attack that counts in thousands runs longer than this.
PHASE_SECONDS = 60


def attack(name, title):
    def register(function):
        ATTACKS.append((name, title, function))
        return function
    return register


class Report:
    """What one attack measured, and how to repeat it."""

    def __init__(self, command):
        self.command = command
        self.figures = []
        self.failures = []

    def figure(self, text):
        self.figures.append(text)
        print("    " + text, flush=True)

    def expect(self, holds, text):
        if not holds:
            self.failures.append(text)
            print("    FAILED: " + text, flush=True)


# --- The program and its store ----------------------------------------------------------

SCHEMA = (
    "CREATE TABLE IF NOT EXISTS keys(path TEXT PRIMARY KEY COLLATE NOCASE) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS vals(path TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(path, name)) WITHOUT ROWID;"
)


def store_port(store, port, journal="wal"):
    """Writes the port setting as the program's Save would: a REG_SZ with its zero. The
    program keeps its store in WAL mode; "delete" gives a store it has not opened yet."""
    db = sqlite3.connect(store)
    db.execute("PRAGMA journal_mode=%s" % journal)
    db.executescript(SCHEMA)
    db.execute("INSERT OR IGNORE INTO keys(path) VALUES('ZEMSERVER')")
    db.execute("INSERT OR REPLACE INTO vals VALUES('ZEMSERVER', 'PORT_ID', 1, ?)", (str(port).encode() + b"\0",))
    db.commit()
    db.close()


def store_rows(store):
    """Every (key, value name) in the store; nothing when it cannot be read."""
    try:
        db = sqlite3.connect("file:%s?mode=ro" % store, uri=True, timeout=5)
        rows = set(db.execute("SELECT path, name FROM vals"))
        rows |= {(path, None) for (path,) in db.execute("SELECT path FROM keys")}
        db.close()
        return rows
    except sqlite3.Error:
        return set()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_saveable_port():
    """A free port that the window's Save accepts (1000 to 15000)."""
    rng = random.Random()
    while True:
        port = rng.randint(1000, 15000)
        with socket.socket() as s:
            try:
                s.bind(("0.0.0.0", port))
                return port
            except OSError:
                pass


def listening(port):
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


def wait_until(condition, timeout, step=0.01):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


def kept_open(port, seconds=1.0):
    """Whether a new connection is served: the program keeps it open and sends nothing."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(b"x")
        s.settimeout(seconds)
        try:
            s.recv(1)
            return False
        except socket.timeout:
            return True
        except OSError:
            return False


def proc_stat(pid):
    """(threads, cpu seconds, resident KiB) of a running process."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        cpu = (int(fields[11]) + int(fields[12])) / ticks
        threads = int(fields[17])
        rss = int(fields[21]) * os.sysconf("SC_PAGE_SIZE") // 1024
        return threads, cpu, rss
    except (OSError, IndexError):
        return 0, 0.0, 0


def open_fds(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return 0


class Program:
    """build/zemserver started headless with a store and data folder of its own."""

    def __init__(self, build, args=(), port=None, env=None, nofile=None, display=None, store=None):
        self.dir = tempfile.mkdtemp(prefix="zemrel-")
        self.store = store or os.path.join(self.dir, "registry.db")
        self.port = port
        if port is not None:
            store_port(self.store, port)
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ZEMSERVER_FAIL_INIT", "ZEMSERVER_FAIL_THREAD"):
            self.env.pop(name, None)
        self.env.update(ZEMSERVER_REGISTRY=self.store, XDG_DATA_HOME=os.path.join(self.dir, "data"),
                        XDG_RUNTIME_DIR=self.dir)
        if display:
            self.env["DISPLAY"] = display
        self.env.update(env or {})
        limits = None
        if nofile:
            limits = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))
        self.errors = open(os.path.join(self.dir, "stderr"), "w+")
        self.started = time.monotonic()
        self.proc = subprocess.Popen([os.path.join(build, "zemserver"), *args], env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self.errors, preexec_fn=limits)
        self.pid = self.proc.pid

    def wait_listening(self, timeout=30):
        return wait_until(lambda: listening(self.port) or self.proc.poll() is not None, timeout) and \
            self.proc.poll() is None

    def stat(self):
        return proc_stat(self.pid)

    def stderr(self):
        self.errors.flush()
        with open(self.errors.name) as f:
            return f.read()

    def stop(self, sig=signal.SIGTERM, timeout=30):
        """Sends sig and waits; (exit status or None when it had to be killed, seconds)."""
        sent = time.monotonic()
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            code = None
        return code, time.monotonic() - sent

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.errors.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def run_measured(argv, env=None, timeout=600, limits=None):
    """Runs argv to its end: (status, wall seconds, cpu seconds, peak resident KiB, output)."""
    started = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=limits)
    killer = threading.Timer(timeout, proc.kill)
    killer.start()
    output = proc.stdout.read().decode(errors="replace")
    _, status, usage = os.wait4(proc.pid, 0)
    killer.cancel()
    proc.returncode = os.waitstatus_to_exitcode(status)
    return (proc.returncode, time.monotonic() - started, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, output)


def shown(path):
    """A path as the repeat commands show it: from the repository's root."""
    return os.path.relpath(path, ROOT)


def gtest_summary(output):
    for line in output.splitlines()[::-1]:
        if line.startswith("[  PASSED  ]") or line.startswith("[  FAILED  ]"):
            return line.strip()
    return "no result line"


# --- Hostile peers and load ---------------------------------------------------------------

@attack("peers", "Peers that reset mid-stream or half-close, against the running program")
def peers(args, report):
    program = Program(args.build, port=free_port())
    try:
        report.expect(program.wait_listening(), "the program listens")
        threads0, cpu0, rss0 = program.stat()
        fds0 = open_fds(program.pid)
        chunk = b"x" * 8192
        count = 10000
        started = time.monotonic()
        peak = threads0
        retried = 0
        for i in range(count):
            if time.monotonic() - started > PHASE_SECONDS:
                count = i
                break
            before = time.monotonic()
            s = socket.create_connection(("127.0.0.1", program.port))
            retried += time.monotonic() - before > 0.5
            s.sendall(chunk)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
            s.close()
            if i % 500 == 0:
                peak = max(peak, program.stat()[0])
        reset_time = time.monotonic() - started
        started = time.monotonic()
        saw_end = 0
        half = 10000
        for i in range(half):
            if time.monotonic() - started > PHASE_SECONDS:
                half = i
                break
            s = socket.create_connection(("127.0.0.1", program.port))
            s.sendall(chunk)
            s.shutdown(socket.SHUT_WR)
            s.settimeout(10)
            try:
                saw_end += s.recv(1) == b""
            except OSError:
                pass
            s.close()
        half_time = time.monotonic() - started
        back = wait_until(lambda: program.stat()[0] <= threads0 and open_fds(program.pid) <= fds0, 10)
        threads1, cpu1, rss1 = program.stat()
        report.figure("%d peers sent 8 KiB and reset (SO_LINGER 0), one after another: %.1f s; %d connects "
                      "waited for a SYN retransmission (the listen backlog of 5 was full)" % (count, reset_time, retried))
        report.figure("%d peers sent 8 KiB and half-closed: %d of them read the server's end; %.1f s"
                      % (half, saw_end, half_time))
        report.figure("program threads %d before, at most %d sampled during, %d after; descriptors %d before, %d after"
                      % (threads0, peak, threads1, fds0, open_fds(program.pid)))
        report.figure("program CPU %.2f s for %d connections; resident memory %d KiB before, %d KiB after"
                      % (cpu1 - cpu0, count + half, rss0, rss1))
        report.expect(saw_end == half, "every half-closed peer reads the end")
        report.expect(back, "threads and descriptors come back to where they began")
        report.expect(listening(program.port), "the program still listens")
    finally:
        program.close()


def gtest_attack(report, binary, name_filter, scale, what, timeout=600, extra_env=None):
    env = dict(os.environ, ZEMTEST_SCALE=str(scale), **(extra_env or {}))
    env.pop("DISPLAY", None)
    status, wall, cpu, rss, output = run_measured([binary, "--gtest_filter=" + name_filter], env=env, timeout=timeout)
    tsan = output.count("WARNING: ThreadSanitizer")
    report.figure("%s: %s, %.1f s, CPU %.1f s, peak resident %d KiB%s"
                  % (what, gtest_summary(output), wall, cpu, rss,
                     ", %d ThreadSanitizer reports" % tsan if "tsan" in binary else ""))
    report.expect(status == 0 and tsan == 0, what + " passes")


@attack("peers-core", "Reset and half-closed peers in thousands, against the server core")
def peers_core(args, report):
    scale = 25
    binary = os.path.join(args.build, "tests", "test_server")
    report.command = "ZEMTEST_SCALE=%d %s --gtest_filter='Peers/*'" % (scale, shown(binary))
    gtest_attack(report, binary, "Peers/*", scale,
                 "4 peer behaviours x %d batches of 50 held connections (%d connections)" % (4 * scale, 4 * 4 * scale * 50))


@attack("stop-start", "A connection flood during 1,000 Stop/Start cycles")
def stop_start(args, report):
    name_filter = "ServerTest.StartStopAndCloseCyclesUnderConnectionChurn"
    binary = os.path.join(args.build, "tests", "test_server")
    tsan = os.path.join(args.tsan_build, "tests", "test_server")
    report.command = "ZEMTEST_SCALE=25 %s --gtest_filter=%s" % (shown(binary), name_filter)
    gtest_attack(report, binary, name_filter, 25, "1,000 cycles, release build")
    if os.path.exists(tsan):
        tsan_options = "halt_on_error=1 second_deadlock_stack=1 suppressions=%s/tests/tsan.supp" % ROOT
        gtest_attack(report, tsan, name_filter, 25, "1,000 cycles under ThreadSanitizer (the same command with %s)"
                     % shown(tsan), timeout=900, extra_env={"TSAN_OPTIONS": tsan_options})
    else:
        report.figure("no ThreadSanitizer build at %s: run `make test-tsan` first" % args.tsan_build)
    report.figure("each cycle: 4 client threads connect, send, hold, leave or reset; 3 watched connections "
                  "must see their end after the stop; threads and descriptors counted back at the end")


def client_process(port, count, ready, release):
    """A process of its own holding connections that never send: the server's limit, not ours."""
    held = []
    failures = 0
    while len(held) < count and failures < 8:
        s = socket.socket()
        s.settimeout(1)
        try:
            s.connect(("127.0.0.1", port))
            held.append(s)
            failures = 0
        except OSError:
            # A burst overflows the listen backlog now and then, and the backlog stays full
            # once the program has no descriptor left to accept with.
            failures += 1
            s.close()
    ready.put(len(held))
    release.wait(60)


@attack("descriptor-limit", "Connections up to the program's descriptor limit, nothing sent")
def descriptor_limit(args, report):
    import multiprocessing
    limit = 256
    program = Program(args.build, port=free_port(), nofile=limit)
    try:
        report.expect(program.wait_listening(), "the program listens")
        threads0, _, rss0 = program.stat()
        context = multiprocessing.get_context("fork")
        ready = context.Queue()
        release = context.Event()
        clients = [context.Process(target=client_process, args=(program.port, 150, ready, release)) for _ in range(3)]
        for c in clients:
            c.start()
        connected = sum(ready.get(timeout=120) for _ in clients)
        wait_until(lambda: open_fds(program.pid) >= limit - 1, 5)
        threads1, cpu1, rss1 = program.stat()
        fds1 = open_fds(program.pid)
        time.sleep(3)
        cpu_busy = program.stat()[1] - cpu1
        release.set()
        for c in clients:
            c.join(30)
        released = time.monotonic()
        back = wait_until(lambda: program.stat()[0] <= threads0, 30)
        recovery = time.monotonic() - released
        served = kept_open(program.port)
        report.figure("descriptor limit %d; 3 client processes x 150 connections: %d connected (accepted or queued)"
                      % (limit, connected))
        report.figure("at the limit: %d descriptors open, %d connection threads, resident %d KiB (%d KiB idle)"
                      % (fds1, threads1 - threads0, rss1, rss0))
        report.figure("program CPU while at the limit for 3 s: %.2f s" % cpu_busy)
        report.figure("after the clients left: threads back to idle in %.2f s; a new connection %s"
                      % (recovery, "got its thread" if served else "got NO thread"))
        report.expect(cpu_busy < 0.3, "the program stays near idle at the limit")
        report.expect(back and served, "the program recovers")
    finally:
        program.close()


@attack("thread-failure", "Connection threads that cannot be created (ZEMSERVER_FAIL_THREAD)")
def thread_failure(args, report):
    held_count = 10
    program = Program(args.build, port=free_port(), env={"ZEMSERVER_FAIL_THREAD": str(held_count + 1)})
    try:
        report.expect(program.wait_listening(), "the program listens")
        threads0 = program.stat()[0]
        held = [socket.create_connection(("127.0.0.1", program.port)) for _ in range(held_count)]
        wait_until(lambda: program.stat()[0] >= threads0 + held_count, 10)
        threads1 = program.stat()[0]
        refused = 500
        closed = 0
        started = time.monotonic()
        for _ in range(refused):
            s = socket.create_connection(("127.0.0.1", program.port))
            s.settimeout(10)
            try:
                closed += s.recv(1) == b""
            except ConnectionResetError:
                closed += 1
            except OSError:
                pass
            s.close()
        elapsed = time.monotonic() - started
        threads2 = program.stat()[0]
        for s in held:
            s.close()
        wait_until(lambda: program.stat()[0] <= threads2 - held_count, 10)
        served = kept_open(program.port)
        report.figure("%d connections held (program threads %d -> %d); %d more: %d closed by the program at once, "
                      "%.2f ms each" % (held_count, threads0, threads1, refused, closed, 1000 * elapsed / refused))
        report.figure("threads while refusing: %d (as before the refused ones); after the held ones left, "
                      "a new connection %s" % (threads2, "got its thread" if served else "got NO thread"))
        report.expect(closed == refused and threads2 == threads1 and served, "refused connections are closed, "
                      "nothing is recorded, and the program goes on")
    finally:
        program.close()


# --- Signals and windows --------------------------------------------------------------------

class Xvfb:
    def __init__(self):
        read, write = os.pipe()
        # -noreset: otherwise a client connecting while the last probe leaves is turned away.
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-noreset"],
                                     pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()

    def has_window(self, title):
        out = subprocess.run(["xwininfo", "-display", self.display, "-root", "-tree"], capture_output=True,
                             text=True).stdout
        return ('"%s": ("' % title) in out

    def close(self):
        self.proc.terminate()
        self.proc.wait()


@attack("sigterm-box", "SIGTERM while a message box is open; headless mode opens none")
def sigterm_box(args, report):
    rounds = 10
    blocker = socket.socket()
    blocker.bind(("0.0.0.0", 0))
    blocker.listen(1)
    taken = blocker.getsockname()[1]
    xvfb = Xvfb()
    try:
        times = []
        clean = 0
        for _ in range(rounds):
            program = Program(args.build, port=taken, display=xvfb.display)
            try:
                if wait_until(lambda: xvfb.has_window("zemserver"), 30):
                    code, took = program.stop()
                    times.append(took)
                    clean += code == 0 and "Unable to open" not in program.stderr()
            finally:
                program.close()
        report.figure("on Xvfb (-displayfd): %d rounds, box open in %d, ended with status 0 in %d; "
                      "SIGTERM to exit median %.0f ms, max %.0f ms"
                      % (rounds, len(times), clean, 1000 * statistics.median(times or [0]), 1000 * max(times or [0])))
        report.expect(clean == rounds, "every round ends cleanly")
        times = []
        printed = 0
        for _ in range(rounds):
            program = Program(args.build, port=taken)
            try:
                wait_until(lambda: "Unable to open" in program.stderr(), 30)
                printed += program.stderr().count("Unable to open requested port")
                code, took = program.stop()
                times.append(took if code == 0 else float("inf"))
            finally:
                program.close()
        report.figure("headless: %d rounds, the message printed %d times on standard error, no box; "
                      "SIGTERM to exit median %.0f ms" % (rounds, printed, 1000 * statistics.median(times)))
        report.expect(printed == rounds and max(times) < 30, "headless rounds print once and end")
    finally:
        xvfb.close()
        blocker.close()


# --- The store held by another process ----------------------------------------------------

@contextlib.contextmanager
def store_locked(store, seconds):
    """Another process holding an exclusive transaction on the store, until the block ends
    or the seconds pass."""
    code = ("import sqlite3, sys, time\n"
            "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
            "db.execute('BEGIN EXCLUSIVE')\n"
            "print('locked', flush=True)\n"
            "time.sleep(float(sys.argv[2]))\n")
    holder = subprocess.Popen([sys.executable, "-c", code, store, str(seconds)], stdout=subprocess.PIPE, text=True)
    try:
        holder.stdout.readline()
        yield
    finally:
        holder.kill()
        holder.wait()


@attack("locked-store", "The store locked by another process during start-up")
def locked_store(args, report):
    lock_seconds = 60
    kinds = (("wal", "a store the program has used before (WAL)"),
             ("delete", "a store in rollback mode that the program has never opened, locked before it can switch"))
    for journal, kind in kinds:
        port = free_port()
        store_dir = tempfile.mkdtemp(prefix="zemrel-store-")
        store = os.path.join(store_dir, "registry.db")
        store_port(store, port, journal)
        with store_locked(store, lock_seconds):
            program = Program(args.build, store=store)
            program.port = port
            try:
                listened = wait_until(lambda: listening(port), 3)
                code, took = program.stop()
            finally:
                program.close()
            program = Program(args.build, store=store)
            program.port = port
            try:
                stored = wait_until(lambda: listening(port), 10)
                notice = [line for line in program.stderr().splitlines() if "store" in line]
                program.stop()
            finally:
                program.close()
        shutil.rmtree(store_dir, ignore_errors=True)
        report.figure("%s, held with BEGIN EXCLUSIVE by another process: listening on the stored port within 3 s: "
                      "%s; SIGTERM at 3 s %s %.1f s later" % (kind, "yes" if listened else "no",
                                                             "ended it with status %s" % code if code is not None
                                                             else "did NOT end it, killed", took))
        report.figure("the same, left alone: listening on the stored port within 10 s: %s; standard error: %s"
                      % ("yes" if stored else "no", notice[0].replace(store, "STORE") if notice else "nothing"))
        report.expect(code == 0 and took < 5, "SIGTERM ends the program while the lock is held (%s)" % journal)
        report.expect(stored or notice, "the program listens on the stored port within 10 s or names the store "
                      "it cannot read (%s)" % journal)
    report.command = "scripts/reliability.py --only locked-store"


def click_save(display):
    """Clicks the window's Save button, found from the dialog template's layout: the
    button's centre lies at (120, 25) of the template's 136 x 58 dialog units."""
    env = dict(os.environ, DISPLAY=display)
    found = subprocess.run(["xdotool", "search", "--name", "^Server$"], env=env, capture_output=True, text=True)
    window = found.stdout.split()[0]
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env, capture_output=True,
                              text=True).stdout
    size = dict(line.split("=") for line in geometry.split())
    x = int(int(size["WIDTH"]) * 120 / 136)
    y = int(int(size["HEIGHT"]) * 25 / 58)
    subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"], env=env)


@attack("locked-save", "Save pressed while another process holds the store locked")
def locked_save(args, report):
    port = free_saveable_port()
    xvfb = Xvfb()
    program = Program(args.build, port=port, display=xvfb.display)
    try:
        report.expect(program.wait_listening() and wait_until(lambda: xvfb.has_window("Server"), 30),
                      "the window is up")
        with store_locked(program.store, 60):
            clicked = time.monotonic()
            click_save(xvfb.display)
            boxed = wait_until(lambda: xvfb.has_window("zemserver"), 45, step=0.05)
            answered = time.monotonic() - clicked
            code, took = program.stop()
        report.figure("lock held 60 s; Save clicked: a message box %s %.1f s after the click; SIGTERM then ended "
                      "the program %s in %.1f s" % ("appeared" if boxed else "did NOT appear within", answered,
                                                    "with status %s" % code if code is not None else "NOT (killed)",
                                                    took))
        report.expect(boxed and answered < 5, "a Save that cannot write gives up soon and says so")
        report.expect(code == 0, "SIGTERM ends the program")
    finally:
        program.close()
        xvfb.close()
    report.command = "scripts/reliability.py --only locked-save"


# --- Automation clients -----------------------------------------------------------------------

# The tests' own private session bus, with the socket and the services folder filled in.
BUS_CONFIG = os.path.join(ROOT, "tests", "support", "sessionbus.conf.in")


@attack("many-clients", "50 zemclients started at once")
def many_clients(args, report):
    count = 50
    folder = tempfile.mkdtemp(prefix="zemrel-bus-")
    data = os.path.join(folder, "data")
    services = os.path.join(data, "dbus-1", "services")
    os.makedirs(services)
    socket_path = os.path.join(folder, "bus")
    with open(os.path.join(folder, "bus.conf"), "w") as f:
        with open(BUS_CONFIG) as template:
            f.write(template.read().replace("@SOCKET@", socket_path).replace("@SERVICES@", services))
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(DBUS_SESSION_BUS_ADDRESS="unix:path=" + socket_path, XDG_DATA_HOME=data,
               ZEMSERVER_REGISTRY=os.path.join(folder, "registry.db"), QT_QPA_PLATFORM="offscreen",
               XDG_RUNTIME_DIR=folder)
    bus = subprocess.Popen(["dbus-daemon", "--config-file=" + os.path.join(folder, "bus.conf"), "--nofork",
                            "--nopidfile"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    clients = []
    try:
        wait_until(lambda: os.path.exists(socket_path), 10)
        subprocess.run([os.path.join(args.build, "zemserver"), "/Regserver"], env=env, timeout=60,
                       stderr=subprocess.DEVNULL)
        started = time.monotonic()
        for _ in range(count):
            clients.append(subprocess.Popen([os.path.join(args.build, "zemclient")], env=env, stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
        lines = []
        for c in clients:
            lines.append(c.stdout.readline())
        elapsed = time.monotonic() - started
        got = [line for line in lines if line.strip()]
        servers = {line.split()[-1] for line in got if line.split()}
        for c in clients:
            c.stdin.close()
        codes = []
        warnings = 0
        for c in clients:
            try:
                c.wait(30)
            except subprocess.TimeoutExpired:
                c.kill()
                c.wait()
            codes.append(c.returncode)
            warnings += c.stderr.read().count("invalid type")
        left = wait_until(lambda: not any_instance_running(env["ZEMSERVER_REGISTRY"]), 15)
        report.figure("%d clients at once: %d got an object, from %d program instances, in %.1f s; "
                      "%d ended with status 0" % (count, len(got), len(servers), elapsed, codes.count(0)))
        report.figure("toolkit warnings \"invalid type\" printed: %d; every instance ended once released: %s"
                      % (warnings, left))
        report.expect(len(got) == count, "every client gets an object")
    finally:
        for c in clients:
            if c.poll() is None:
                c.kill()
                c.wait()
        kill_instances(env["ZEMSERVER_REGISTRY"])
        bus.terminate()
        bus.wait()
        shutil.rmtree(folder, ignore_errors=True)
    report.command = "scripts/reliability.py --only many-clients"


def instances(store):
    """Program instances started with this store (the bus starts them, not we)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if ("ZEMSERVER_REGISTRY=" + store).encode() in f.read().split(b"\0"):
                    with open("/proc/%s/comm" % pid) as c:
                        if c.read().strip() == "zemserver":
                            found.append(int(pid))
        except OSError:
            pass
    return found


def any_instance_running(store):
    return bool(instances(store))


def kill_instances(store):
    for pid in instances(store):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


# --- Bounded output ---------------------------------------------------------------------------

@attack("huge-format", "Date formats of absurd widths")
def huge_format(args, report):
    probe = os.path.join(args.build, "tests", "zemformatprobe")
    limit = 1 << 30
    for pattern in ("%2147483647Y", "%100000000Y", "%d/%m/%Y %H:%M:%S"):
        status, wall, cpu, rss, output = run_measured(
            [probe, pattern], timeout=60, limits=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
        report.figure("Format(\"%s\"): %s (status %d), %.2f s, peak resident %d KiB, under a 1 GiB address-space limit"
                      % (pattern, output.strip() + " bytes" if status == 0 else output.strip() or "crashed", status,
                         wall, rss))
        report.expect(status == 0 and rss < 64 * 1024, "Format(\"%s\") stays small" % pattern)
    report.command = "prlimit --as=%d %s PATTERN" % (limit, shown(probe))


# --- Registration -----------------------------------------------------------------------------

def registration_env(folder):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(ZEMSERVER_REGISTRY=os.path.join(folder, "registry.db"), XDG_DATA_HOME=os.path.join(folder, "data"),
               DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent", QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=folder)
    return env


@attack("regserver-killed", "/Regserver killed at random moments")
def regserver_killed(args, report):
    exe = os.path.join(args.build, "zemserver")
    folder = tempfile.mkdtemp(prefix="zemrel-reg-")
    durations = []
    for _ in range(5):
        started = time.monotonic()
        subprocess.run([exe, "/Regserver"], env=registration_env(folder), timeout=60, stderr=subprocess.DEVNULL)
        durations.append(time.monotonic() - started)
    full = store_rows(os.path.join(folder, "registry.db"))
    shutil.rmtree(folder, ignore_errors=True)
    span = statistics.median(durations)
    # The class's keys (its ProgID and CLSID) and the type library's (TypeLib, Interface).
    class_rows = {row for row in full if row[0].lower().startswith(("zemserver.application", "clsid"))}
    runs = 200
    partial = 0
    complete = 0
    empty = 0
    class_only = 0
    rng = random.Random(15)
    for _ in range(runs):
        folder = tempfile.mkdtemp(prefix="zemrel-reg-")
        proc = subprocess.Popen([exe, "/Regserver"], env=registration_env(folder), stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, span))
        proc.kill()
        proc.wait()
        rows = store_rows(os.path.join(folder, "registry.db"))
        if not rows:
            empty += 1
        elif rows == full:
            complete += 1
        elif rows & class_rows == class_rows and rows - class_rows < full - class_rows:
            class_only += 1
        else:
            partial += 1
        shutil.rmtree(folder, ignore_errors=True)
    report.figure("a whole /Regserver takes %.0f ms (median of 5) and writes %d keys and values"
                  % (1000 * span, len(full)))
    report.figure("%d runs killed (SIGKILL) at a uniform random moment within that time: %d left nothing, "
                  "%d a whole registration, %d the whole class without its type library yet (written next), "
                  "%d a partial one" % (runs, empty, complete, class_only, partial))
    report.expect(partial == 0, "the class and the type library are each registered all or nothing")


@attack("hostile-paths", "Registration from hostile paths")
def hostile_paths(args, report):
    exe = os.path.join(args.build, "zemserver")
    folder = tempfile.mkdtemp(prefix="zemrel-path-")
    try:
        odd = os.path.join(folder, "line\nbreak")
        os.makedirs(odd)
        copy = os.path.join(odd, "zemserver")
        shutil.copy2(exe, copy)
        env = registration_env(folder)
        result = subprocess.run([copy, "/Regserver"], env=env, capture_output=True, text=True, timeout=60)
        try:
            db = sqlite3.connect(env["ZEMSERVER_REGISTRY"])
            local = [bytes(d).rstrip(b"\0").decode(errors="replace") for (d,) in
                     db.execute("SELECT data FROM vals WHERE path LIKE '%LocalServer32'")]
            db.close()
        except sqlite3.Error:
            local = []
        service = os.path.join(env["XDG_DATA_HOME"], "dbus-1", "services", "ZemServer.Application.service")
        report.figure("executable in a folder whose name holds a newline: status %d, standard error %r; "
                      "LocalServer32 %s; activation file %s"
                      % (result.returncode, result.stderr.strip()[:120], "names the odd path" if local and "\n" in local[0]
                         else "untouched" if not local else "names " + local[0], "written" if os.path.exists(service)
                         else "not written"))
        report.expect(result.returncode != 0 or not local, "a registration that cannot be whole says so")

        data_file = os.path.join(folder, "data-is-a-file")
        open(data_file, "w").close()
        env = registration_env(folder)
        env["XDG_DATA_HOME"] = data_file
        env["ZEMSERVER_REGISTRY"] = os.path.join(folder, "second.db")
        result = subprocess.run([exe, "/Regserver"], env=env, capture_output=True, text=True, timeout=60)
        written = len(store_rows(env["ZEMSERVER_REGISTRY"]))
        report.figure("XDG_DATA_HOME a regular file: status %d, standard error %r, %d store rows written"
                      % (result.returncode, result.stderr.strip()[:120], written))
        report.expect(result.returncode != 0, "a registration that fails ends with status 1")

        os.makedirs(os.path.join(folder, "elsewhere"))
        target = os.path.join(folder, "elsewhere", "real.db")
        link = os.path.join(folder, "linked.db")
        os.symlink(target, link)
        env = registration_env(folder)
        env["ZEMSERVER_REGISTRY"] = link
        subprocess.run([exe, "/Regserver"], env=env, capture_output=True, timeout=60)
        report.figure("store path a symlink to a missing file: target %s"
                      % ("created (followed)" if os.path.exists(target) else "not created"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# --- Fuzzing ---------------------------------------------------------------------------------

@attack("fuzz", "Every fuzz target for a minute")
def fuzz(args, report):
    seconds = 60
    fuzz_build = os.path.join(ROOT, "build-fuzz")
    report.command = "make fuzz FUZZ_SECONDS=%d" % seconds
    if not os.path.isdir(os.path.join(fuzz_build, "tests", "fuzz")):
        report.figure("no fuzzing build at build-fuzz: make fuzz builds it")
        report.expect(False, "the fuzz targets ran")
        return
    status, wall, cpu, _, output = run_measured([os.path.join(ROOT, "scripts", "fuzz.sh"), fuzz_build, str(seconds),
                                                 str(args.jobs)], timeout=seconds * 3)
    for line in output.splitlines():
        if " ok " in line or "FINDING" in line:
            report.figure(" ".join(line.split()))
    report.figure("all targets side by side: %.0f s, CPU %.0f s" % (wall, cpu))
    report.expect(status == 0, "no fuzz target finds anything")


# --- The report -------------------------------------------------------------------------------

def write_markdown(path, results, total):
    lines = [
        "# Reliability figures",
        "",
        "Written by `make reliability` (scripts/reliability.py) from a real run on %s, %d cores, in %.0f s. "
        "Every attack targets loopback only and is bounded in count and time; each section gives what was "
        "measured and the command that repeats it." % (time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
                                                       os.cpu_count(), total),
        "",
        "| attack | outcome |",
        "|---|---|",
    ]
    for name, title, report in results:
        lines.append("| %s | %s |" % (title, "held" if not report.failures else "FAILED: " + "; ".join(report.failures)))
    for name, title, report in results:
        lines += ["", "## " + title, ""]
        lines += ["- " + f.replace("|", "\\|") for f in report.figures]
        lines += ["", "Repeat: `%s`" % report.command]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--tsan-build", default="build-tsan")
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--only", nargs="*")
    parser.add_argument("--output", default=os.path.join(ROOT, "docs", "reliability.md"))
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.tsan_build = os.path.abspath(args.tsan_build)
    results = []
    started = time.monotonic()
    for name, title, function in ATTACKS:
        if args.only and name not in args.only:
            continue
        print("%s: %s" % (name, title), flush=True)
        report = Report("scripts/reliability.py --only " + name)
        try:
            function(args, report)
        except Exception as error:  # an attack that breaks is a failure of its own, the run goes on
            report.expect(False, "the attack itself failed: %r" % error)
        results.append((name, title, report))
    total = time.monotonic() - started
    if not args.only:
        write_markdown(args.output, results, total)
        print("wrote %s in %.0f s" % (args.output, total))
    failed = [name for name, _, report in results if report.failures]
    if failed:
        print("attacks that did not hold: " + ", ".join(failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
