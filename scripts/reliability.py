#!/usr/bin/env python3
"""The reliability run behind `make reliability`.

Attacks the built program and its server core from outside: hostile peers, load, a locked
store, many clients, signals at bad moments and in bursts, hostile paths, folders, FIFOs
and symlink loops where its files go, bus messages that ask for no object or carry huge
arguments, a standard error nobody reads, hostile imports. Each attack is bounded in count
and time, kills only what it started, targets loopback only, and measures what happened:
counts, times, CPU and memory. The results go to docs/reliability.md with the command that
repeats each attack.

Usage: scripts/reliability.py [--build build] [--tsan-build build-tsan] [--only NAME ...]
                              [--output docs/reliability.md]
"""

import argparse
import contextlib
import os
import random
import resource
import select
import shutil
import signal
import socket
import stat
import sqlite3
import statistics
import struct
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

def zemreg(build, store, *argv, timeout=30):
    """Runs build/zemreg on store: (status, seconds, output); the status is None when it was
    still running at the bound and had to be killed."""
    env = dict(os.environ, ZEMSERVER_REGISTRY=store)
    started = time.monotonic()
    try:
        done = subprocess.run([os.path.join(build, "zemreg"), *argv], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, errors="replace", timeout=timeout)
        return done.returncode, time.monotonic() - started, done.stdout + done.stderr
    except subprocess.TimeoutExpired:
        return None, time.monotonic() - started, ""


def store_port(build, store, port, journal="wal"):
    """Sets the port as a user would, with zemreg. zemreg leaves the store in WAL mode, as the
    program keeps it; "delete" turns it back into a store the program has not opened yet."""
    status, _, output = zemreg(build, store, "add", "ZEMSERVER", "/v", "PORT_ID", "/d", str(port), "/f")
    if status != 0:
        raise RuntimeError("zemreg could not set the port: " + output.strip())
    if journal != "wal":
        db = sqlite3.connect(store)
        db.execute("PRAGMA journal_mode=%s" % journal)
        db.close()


def reg_text(data):
    """A string value as an export writes it ("text" or hex(1):...), as text."""
    if data.startswith('"'):
        return data[1:-1].replace('\\"', '"').replace("\\\\", "\\")
    if data.startswith("hex(1):"):
        return bytes.fromhex(data[7:].replace(",", "")).decode("utf-16-le").rstrip("\0")
    return data


def store_values(build, store):
    """Every key (with the name None) and value of the store as zemreg exports them,
    {(key, value name): data as written}; nothing when the store is empty or cannot be read.
    The root is no key of the store's own: an empty store and a missing one read the same."""
    with tempfile.TemporaryDirectory(prefix="zemrel-export-") as folder:
        path = os.path.join(folder, "store.reg")
        if zemreg(build, store, "export", "HKCR", path, "/y")[0] != 0:
            return {}
        with open(path, encoding="utf-16") as f:
            text = f.read()
    values = {}
    key = None
    for line in text.replace("\\\n  ", "").splitlines():
        if line.startswith("["):
            key = line[1:-1].partition("\\")[2]
            if key:
                values[(key, None)] = None
        elif line.startswith("@="):
            values[(key, "")] = line[2:]
        elif line.startswith('"'):
            end = 1
            while line[end] != '"':
                end += 2 if line[end] == "\\" else 1
            values[(key, line[1:end].replace('\\"', '"').replace("\\\\", "\\"))] = line[end + 2:]
    return values


def store_rows(build, store):
    """Every (key, value name) in the store, keys with the name None."""
    return set(store_values(build, store))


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

    def __init__(self, build, args=(), port=None, env=None, nofile=None, display=None, store=None, stderr=None):
        self.dir = tempfile.mkdtemp(prefix="zemrel-")
        self.store = store or os.path.join(self.dir, "registry.db")
        self.port = port
        if port is not None:
            store_port(build, self.store, port)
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
                                     stdout=subprocess.DEVNULL, stderr=self.errors if stderr is None else stderr,
                                     preexec_fn=limits)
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
                      "waited for a SYN retransmission (the listen backlog was full)" % (count, reset_time, retried))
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


TSAN_OPTIONS = "halt_on_error=1 second_deadlock_stack=1 suppressions=%s/tests/tsan.supp" % ROOT


def gtest_attack(report, binary, name_filter, scale, what, timeout=600, extra_env=None, repeat=1):
    """Runs the tests name_filter matches; the output, for counts of its own."""
    env = dict(os.environ, ZEMTEST_SCALE=str(scale), **(extra_env or {}))
    env.pop("DISPLAY", None)
    status, wall, cpu, rss, output = run_measured([binary, "--gtest_filter=" + name_filter,
                                                   "--gtest_repeat=%d" % repeat], env=env, timeout=timeout)
    tsan = output.count("WARNING: ThreadSanitizer")
    summary = gtest_summary(output) if repeat == 1 else "%d of %d repeats passed" % (
        output.count("[  PASSED  ]"), repeat)
    report.figure("%s: %s, %.1f s, CPU %.1f s, peak resident %d KiB%s"
                  % (what, summary, wall, cpu, rss,
                     ", %d ThreadSanitizer reports" % tsan if "tsan" in binary else ""))
    report.expect(status == 0 and tsan == 0, what + " passes")
    return output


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
            gtest_attack(report, tsan, name_filter, 25, "1,000 cycles under ThreadSanitizer (the same command with %s)"
                     % shown(tsan), timeout=900, extra_env={"TSAN_OPTIONS": TSAN_OPTIONS})
    else:
        report.figure("no ThreadSanitizer build at %s: run `make test-tsan` first" % args.tsan_build)
    report.figure("each cycle: 4 client threads connect, send, hold, leave or reset; 3 watched connections "
                  "must see their end after the stop; threads and descriptors counted back at the end")


@attack("stop-joins", "Connection threads ended by their peers, still running when Stop and Close return")
def stop_joins(args, report):
    test = "ConnectedServer.StopAndCloseLeaveTheThreadsThereWereBeforeStart"
    # 10 rounds of Stop and 10 of Close each, three peers of six gone before the end.
    repeat = 20
    for build, what, extra_env in ((args.build, "release build", None),
                                   (args.tsan_build, "ThreadSanitizer build", {"TSAN_OPTIONS": TSAN_OPTIONS})):
        binary = os.path.join(build, "tests", "test_server")
        listed = subprocess.run([binary, "--gtest_list_tests", "--gtest_filter=" + test], capture_output=True,
                                text=True).stdout if os.path.exists(binary) else ""
        if test.split(".")[1] not in listed:
            report.figure("%s: %s has no %s, the count of threads at the return of Stop and Close"
                          % (what, shown(binary), test))
            report.expect(False, "the %s has a count of the threads at Stop's return" % what)
            continue
        output = gtest_attack(report, binary, test, 1, "%s, %d repeats" % (what, repeat), timeout=900,
                              extra_env=extra_env, repeat=repeat)
        report.figure("%s: %d checks in the %d repeats found a thread of the server still running at the return"
                      % (what, output.count(": Failure"), repeat))
    report.command = "%s --gtest_filter=%s --gtest_repeat=%d (and the same in %s)" % (
        shown(os.path.join(args.build, "tests", "test_server")), test, repeat, shown(args.tsan_build))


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


@attack("closed-stderr", "Standard error piped into a reader that leaves, as `zemserver 2>&1 | head -n 1`")
def closed_stderr(args, report):
    read, write = os.pipe()
    program = Program(args.build, port=free_port(), env={"ZEMSERVER_LOG": "connections"}, stderr=write)
    os.close(write)
    try:
        with os.fdopen(read) as reader:
            first = reader.readline().strip() if select.select([reader], [], [], 30)[0] else ""
        served = False
        if program.wait_listening():
            with contextlib.suppress(OSError):
                for _ in range(3):
                    with socket.create_connection(("127.0.0.1", program.port), timeout=10):
                        pass
                served = kept_open(program.port)
        died = program.proc.poll()
        code, _ = program.stop()
        if died is not None:
            fate = "was killed by %s" % signal.Signals(-died).name if died < 0 else "ended with status %d" % died
        else:
            fate = "%s; SIGTERM then ended it with status %s" % ("went on serving" if served else "did NOT serve",
                                                                 code)
        report.figure("the first line read (%r), then the reader closed its end; with 3 connections logged after "
                      "that, the program %s" % (first[:60], fate))
        report.expect(died is None and served and code == 0, "a standard error nobody reads drops lines, not the "
                      "program")
    finally:
        program.close()


@attack("signal-burst", "Bursts of SIGTERM and SIGINT with 50 connections held, and SIGHUP")
def signal_burst(args, report):
    rounds = 10
    held_count = 50
    cases = (("10 SIGTERMs within 10 ms", signal.SIGTERM, 10), ("5 SIGTERMs", signal.SIGTERM, 5),
             ("10 SIGINTs within 10 ms", signal.SIGINT, 10), ("one SIGHUP", signal.SIGHUP, 1))
    for name, sig, count in cases:
        ends = []
        for _ in range(rounds):
            program = Program(args.build, port=free_port())
            held = []
            try:
                if not program.wait_listening():
                    ends.append("no start")
                    continue
                fds0 = open_fds(program.pid)
                held = [socket.create_connection(("127.0.0.1", program.port), timeout=10) for _ in range(held_count)]
                wait_until(lambda: open_fds(program.pid) >= fds0 + held_count, 10)
                for _ in range(count):
                    program.proc.send_signal(sig)
                    time.sleep(0.001)
                try:
                    code = program.proc.wait(30)
                    ends.append("status %d" % code if code >= 0 else "killed by %s" % signal.Signals(-code).name)
                except subprocess.TimeoutExpired:
                    ends.append("still running 30 s later")
            finally:
                for s in held:
                    s.close()
                program.close()
        clean = ends.count("status 0")
        others = sorted(set(ends) - {"status 0"})
        report.figure("%s, %d connections held, %d rounds: %d ended with status 0%s"
                      % (name, held_count, rounds, clean, "; the others: " + ", ".join(
                          "%s (%d)" % (end, ends.count(end)) for end in others) if others else ""))
        report.expect(clean == rounds, "the program ends with status 0 after %s" % name)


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
        store_port(args.build, store, port, journal)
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
            click_control(xvfb.display, *SAVE_BUTTON)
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


def named_lines(text, path):
    return sum(path in line for line in text.splitlines())


def odd_store_start(args, store, bound=10):
    """The program started on a store that is no regular file: (how SIGTERM ended it, lines
    naming the store)."""
    program = Program(args.build, store=store, env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"})
    try:
        wait_until(lambda: named_lines(program.stderr(), store) or program.proc.poll() is not None, bound)
        crashed = program.proc.poll()
        code, took = program.stop(timeout=5)
        named = named_lines(program.stderr(), store)
    finally:
        program.close()
    if crashed is not None:
        ended = "killed by %s" % signal.Signals(-crashed).name if crashed < 0 else "ended by itself, status %d" % crashed
    else:
        ended = "SIGTERM ended it with status %d in %.1f s" % (code, took) if code is not None else \
            "SIGTERM did NOT end it within 5 s (killed)"
    return ended, code == 0 and crashed is None, named


def zemreg_figure(status, took):
    return "status %d in %.1f s" % (status, took) if status is not None and status >= 0 else \
        "killed by %s" % signal.Signals(-status).name if status is not None else "still running at %.0f s (killed)" % took


def click_control(display, x, y):
    """Clicks the window at (x, y) of the dialog template's 136 x 58 dialog units."""
    env = dict(os.environ, DISPLAY=display)
    found = subprocess.run(["xdotool", "search", "--name", "^Server$"], env=env, capture_output=True, text=True)
    window = found.stdout.split()[0]
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env, capture_output=True,
                              text=True).stdout
    size = dict(line.split("=") for line in geometry.split())
    subprocess.run(["xdotool", "mousemove", "--window", window, str(int(int(size["WIDTH"]) * x / 136)),
                    str(int(int(size["HEIGHT"]) * y / 58)), "click", "1"], env=env)


# The centres of the template's Start Server, Stop Server and Save buttons.
START_BUTTON = (24, 9)
STOP_BUTTON = (110, 9)
SAVE_BUTTON = (120, 25)


@attack("fifo-store", "A FIFO as the store: at start, appearing while the program runs, and under zemreg")
def fifo_store(args, report):
    folder = tempfile.mkdtemp(prefix="zemrel-fifo-")
    xvfb = None
    try:
        store = os.path.join(folder, "registry.db")
        os.mkfifo(store)
        ended, sound, named = odd_store_start(args, store)
        report.figure("a FIFO at ZEMSERVER_REGISTRY, plain start: %s; standard error names the store %d times"
                      % (ended, named))
        report.expect(sound and named == 1, "a FIFO as the store is named once and SIGTERM ends the program")
        status, took, _ = zemreg(args.build, store, "query", "ZEMSERVER", timeout=15)
        report.figure("`zemreg query ZEMSERVER` against it: " + zemreg_figure(status, took))
        report.expect(status == 1, "zemreg refuses a FIFO as the store")

        xvfb = Xvfb()
        program = Program(args.build, port=free_saveable_port(), display=xvfb.display,
                          env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"})
        try:
            report.expect(program.wait_listening() and wait_until(lambda: xvfb.has_window("Server"), 30),
                          "the window is up")
            os.rename(program.store, program.store + ".moved")
            os.mkfifo(program.store)
            click_control(xvfb.display, *STOP_BUTTON)
            stopped = wait_until(lambda: not listening(program.port), 10)
            click_control(xvfb.display, *START_BUTTON)
            wait_until(lambda: named_lines(program.stderr(), program.store) or program.proc.poll() is not None, 10)
            code, took = program.stop(timeout=10)
            named = named_lines(program.stderr(), program.store)
        finally:
            program.close()
        report.figure("the store replaced by a FIFO while the window is up, then Stop (%s) and Start clicked: "
                      "standard error names the store %d times; SIGTERM %s"
                      % ("stopped" if stopped else "still listening 10 s later", named,
                         "ended it with status %d in %.1f s" % (code, took) if code is not None
                         else "did NOT end it within 10 s (killed)"))
        report.expect(code == 0 and named == 1, "a FIFO appearing as the store is named and the program still ends")
    finally:
        if xvfb:
            xvfb.close()
        shutil.rmtree(folder, ignore_errors=True)


@attack("symlink-store", "A symlink loop and a chain of 64 links as the store")
def symlink_store(args, report):
    folder = tempfile.mkdtemp(prefix="zemrel-link-")
    try:
        loop = os.path.join(folder, "registry.db")
        os.symlink("registry.db", loop)
        target = os.path.join(folder, "real.db")
        store_port(args.build, target, free_port())
        chain = target
        for i in range(64):
            link = os.path.join(folder, "link%d.db" % i)
            os.symlink(os.path.basename(chain), link)
            chain = link
        for name, store in (("`ln -s registry.db registry.db`", loop), ("a chain of 64 links to a store", chain)):
            ended, sound, named = odd_store_start(args, store)
            status, took, _ = zemreg(args.build, store, "query", "ZEMSERVER", timeout=15)
            report.figure("%s as ZEMSERVER_REGISTRY, plain start: %s; standard error names the store %d times; "
                          "`zemreg query ZEMSERVER`: %s" % (name, ended, named, zemreg_figure(status, took)))
            report.expect(sound and named == 1 and status == 1,
                          "%s is an unreadable store, named, and nothing crashes" % name)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# --- Automation clients -----------------------------------------------------------------------

# The tests' own private session bus, with the socket and the services folder filled in.
BUS_CONFIG = os.path.join(ROOT, "tests", "support", "sessionbus.conf.in")
# The limits of the system's own session bus (its session.conf): large enough that the
# daemon passes a message of tens of MiB on to the program instead of refusing it first.
SESSION_LIMITS = "".join('<limit name="%s">%d</limit>' % limit for limit in (
    ("max_incoming_bytes", 1000000000), ("max_incoming_unix_fds", 250000000), ("max_outgoing_bytes", 1000000000),
    ("max_outgoing_unix_fds", 250000000), ("max_message_size", 1000000000), ("service_start_timeout", 120000),
    ("auth_timeout", 240000), ("pending_fd_timeout", 150000), ("max_completed_connections", 100000),
    ("max_incomplete_connections", 10000), ("max_connections_per_user", 100000),
    ("max_pending_service_starts", 10000), ("max_names_per_connection", 50000),
    ("max_match_rules_per_connection", 50000), ("max_replies_per_connection", 50000)))


class PrivateBus:
    """A dbus-daemon of our own with a store and data folder of its own; the program
    instances it starts write their standard error beside the daemon's, in bus.log."""

    def __init__(self, limits=""):
        self.folder = tempfile.mkdtemp(prefix="zemrel-bus-")
        data = os.path.join(self.folder, "data")
        services = os.path.join(data, "dbus-1", "services")
        os.makedirs(services)
        self.socket = os.path.join(self.folder, "bus")
        with open(os.path.join(self.folder, "bus.conf"), "w") as f:
            with open(BUS_CONFIG) as template:
                f.write(template.read().replace("@SOCKET@", self.socket).replace("@SERVICES@", services)
                        .replace("</busconfig>", limits + "</busconfig>"))
        self.store = os.path.join(self.folder, "registry.db")
        self.address = "unix:path=" + self.socket
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(DBUS_SESSION_BUS_ADDRESS=self.address, XDG_DATA_HOME=data, ZEMSERVER_REGISTRY=self.store,
                        QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=self.folder)
        self.log = open(os.path.join(self.folder, "bus.log"), "w+")
        self.proc = subprocess.Popen(["dbus-daemon", "--config-file=" + os.path.join(self.folder, "bus.conf"),
                                      "--nofork", "--nopidfile"], env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=self.log)
        wait_until(lambda: os.path.exists(self.socket), 10)

    def register(self, build):
        subprocess.run([os.path.join(build, "zemserver"), "/Regserver"], env=self.env, timeout=60,
                       stderr=subprocess.DEVNULL)

    def logged(self):
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return f.read()

    def end(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()

    def close(self):
        kill_instances(self.store)
        self.end()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def _align(buffer, size):
    buffer += b"\0" * (-len(buffer) % size)


class BusCaller:
    """A bare connection to a bus that speaks just enough of the protocol to call a method
    with string arguments and read its reply: nothing between the caller and the socket
    limits or copies what is sent, whatever its size."""

    def __init__(self, address, timeout=30):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.settimeout(timeout)
        self.sock.connect(address.split("unix:path=", 1)[1])
        self.sock.sendall(b"\0AUTH EXTERNAL %s\r\n" % str(os.getuid()).encode().hex().encode())
        answer = b""
        while not answer.endswith(b"\r\n"):
            answer += self.sock.recv(1)
        if not answer.startswith(b"OK"):
            raise OSError("the bus refused the connection: %r" % answer)
        self.sock.sendall(b"BEGIN\r\n")
        self.serial = 0
        self.pending = b""
        self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello")

    def call(self, destination, path, interface, member, *strings, timeout=30):
        """(error name or None, the reply's first argument, the replying connection's name);
        socket.timeout when no reply comes within the timeout."""
        self.serial += 1
        body = bytearray()
        for text in strings:
            data = text.encode()
            _align(body, 4)
            body += struct.pack("<I", len(data)) + data + b"\0"
        fields = [(1, "o", path), (2, "s", interface), (3, "s", member), (6, "s", destination)]
        if strings:
            fields.append((8, "g", "s" * len(strings)))
        header = bytearray(struct.pack("<cBBBIII", b"l", 1, 0, 1, len(body), self.serial, 0))
        for code, kind, value in fields:
            _align(header, 8)
            data = value.encode()
            header += bytes([code, 1]) + kind.encode() + b"\0"
            if kind == "g":
                header += bytes([len(data)]) + data + b"\0"
            else:
                _align(header, 4)
                header += struct.pack("<I", len(data)) + data + b"\0"
        struct.pack_into("<I", header, 12, len(header) - 16)
        _align(header, 8)
        self.sock.sendall(bytes(header) + bytes(body))
        deadline = time.monotonic() + timeout
        while True:
            kind, fields, body = self._message(deadline)
            if kind in (2, 3) and fields.get(5) == self.serial:
                return fields.get(4), self._first(fields.get(8, ""), body), fields.get(7)

    def _take(self, count, deadline):
        while len(self.pending) < count:
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise OSError("the bus closed the connection")
            self.pending += chunk
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def _message(self, deadline):
        fixed = self._take(16, deadline)
        body_length, _, fields_length = struct.unpack_from("<III", fixed, 4)
        raw = self._take(fields_length + (-(16 + fields_length) % 8), deadline)
        body = self._take(body_length, deadline)
        fields = {}
        at = 0
        while at < fields_length:
            at += -at % 8
            code, size = raw[at], raw[at + 1]
            kind = raw[at + 2:at + 2 + size]
            at += 3 + size
            if kind in (b"s", b"o"):
                at += -at % 4
                (length,) = struct.unpack_from("<I", raw, at)
                fields[code] = raw[at + 4:at + 4 + length].decode()
                at += 5 + length
            elif kind == b"u":
                at += -at % 4
                (fields[code],) = struct.unpack_from("<I", raw, at)
                at += 4
            elif kind == b"g":
                fields[code] = raw[at + 1:at + 1 + raw[at]].decode()
                at += 2 + raw[at]
            else:
                break
        return fixed[1], fields, body

    @staticmethod
    def _first(signature, body):
        if signature[:1] in ("s", "o"):
            (length,) = struct.unpack_from("<I", body)
            return body[4:4 + length].decode(errors="replace")
        if signature[:1] == "b":
            return struct.unpack_from("<I", body)[0] != 0
        return None

    def close(self):
        self.sock.close()


@attack("many-clients", "50 zemclients started at once")
def many_clients(args, report):
    count = 50
    bus = PrivateBus()
    env = bus.env
    clients = []
    try:
        bus.register(args.build)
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
        left = wait_until(lambda: not any_instance_running(bus.store), 15)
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
        bus.close()
    report.command = "scripts/reliability.py --only many-clients"


def parent_of(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            return int(next(line.split()[1] for line in f if line.startswith("PPid:")))
    except (OSError, StopIteration):
        return None


def activate(bus, port):
    """Sends the name a message nobody asked an object with, as `gdbus introspect` does;
    (the instance it started or None, seconds until it listened)."""
    sent = time.monotonic()
    subprocess.run(["gdbus", "introspect", "--session", "--dest", "ZemServer.Application", "--object-path", "/"],
                   env=bus.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    wait_until(lambda: instances(bus.store) and listening(port), 30)
    found = instances(bus.store)
    return (found[0] if found else None), time.monotonic() - sent


@attack("bus-activation", "An instance the bus starts for a message that asks for no object")
def bus_activation(args, report):
    # The bus waits 25 s for a reply; an instance that has handed out nothing by then has no caller left.
    bound = 40
    port = free_port()
    bus = PrivateBus()
    try:
        store_port(args.build, bus.store, port)
        bus.register(args.build)
        pid, took = activate(bus, port)
        report.expect(pid is not None, "the message starts an instance")
        started = time.monotonic()
        ended = wait_until(lambda: pid not in instances(bus.store), bound, step=0.1)
        report.figure("`gdbus introspect --dest ZemServer.Application --object-path /`: an instance %s, listening "
                      "on its port %.2f s after the message; with no object asked for it %s"
                      % ("started" if pid else "was NOT started", took,
                         "ended by itself %.1f s later" % (time.monotonic() - started) if ended
                         else "was still running %d s later (killed)" % bound))
        report.expect(ended, "an instance that hands out no object ends by itself")
        kill_instances(bus.store)
        pid, _ = activate(bus, port)
        bus.end()
        gone = time.monotonic()
        ended = wait_until(lambda: pid not in instances(bus.store), 10, step=0.05)
        report.figure("its bus ended under a second such instance: %s"
                      % ("it ended %.2f s later" % (time.monotonic() - gone) if ended else
                         "still alive 10 s later, parent %s, port %s (killed)"
                         % (parent_of(pid), "open" if listening(port) else "closed")))
        report.expect(ended, "an instance the bus started ends with its bus")
    finally:
        bus.close()
    report.command = "scripts/reliability.py --only bus-activation"


@attack("huge-argument", "A 64 MiB QueryInterface on a bus with the session bus's own limits")
def huge_argument(args, report):
    size = 64 << 20
    iunknown = "{00000000-0000-0000-C000-000000000046}"
    bus = PrivateBus(SESSION_LIMITS)
    caller = None
    try:
        bus.register(args.build)
        caller = BusCaller(bus.address, timeout=60)
        error, path, server = caller.call("ZemServer.Application", "/ZemServer/Application", "ZemServer.ClassFactory",
                                          "CreateInstance", timeout=60)
        report.expect(error is None, "the factory hands out an object")
        pid = instances(bus.store)[0]
        sent = time.monotonic()
        try:
            error, answer, _ = caller.call(server, path, "ZemServer.IUnknown", "QueryInterface", "x" * size,
                                           timeout=60)
            huge = "answered %s in %.1f s" % (error or "with %r" % answer, time.monotonic() - sent)
        except socket.timeout:
            error, huge = None, "NOT answered within 60 s"
        try:
            after_error, after, _ = caller.call(server, path, "ZemServer.IUnknown", "QueryInterface", iunknown,
                                                timeout=10)
            healthy = after_error is None
            next_call = "answered %s" % (after_error or "with %r" % after)
        except socket.timeout:
            healthy, next_call = False, "NOT answered within 10 s"
        caller.close()
        caller = None
        left = time.monotonic()
        ended = wait_until(lambda: pid not in instances(bus.store), 10, step=0.05)
        released = "ended %.2f s after its client left" % (time.monotonic() - left) if ended else \
            "still running 10 s after its client left"
        if not ended:
            bus.end()
            ended_with_bus = wait_until(lambda: pid not in instances(bus.store), 10, step=0.05)
            released += ", %s 10 s after its bus ended (killed)" % ("gone" if ended_with_bus else "still alive")
        notifier = bus.logged().count("Socket notifiers cannot be enabled")
        report.figure("QueryInterface with a %d MiB argument: %s; the next QueryInterface(IUnknown): %s"
                      % (size >> 20, huge, next_call))
        report.figure("the instance %s; \"Socket notifiers cannot be enabled\" on its standard error %d times"
                      % (released, notifier))
        report.expect(error is not None, "a huge argument is refused with an error reply")
        report.expect(healthy and ended, "the instance keeps answering and ends when its client leaves")
    finally:
        if caller:
            caller.close()
        bus.close()
    report.command = "scripts/reliability.py --only huge-argument"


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
    full = store_rows(args.build, os.path.join(folder, "registry.db"))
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
        rows = store_rows(args.build, os.path.join(folder, "registry.db"))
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
        local = [reg_text(data) for (key, name), data in store_values(args.build, env["ZEMSERVER_REGISTRY"]).items()
                 if key.endswith("LocalServer32") and name == ""]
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
        written = len(store_rows(args.build, env["ZEMSERVER_REGISTRY"]))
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


def run_bounded(argv, env, timeout):
    """Runs argv to its end or to the bound; one still running then gets SIGTERM, and SIGKILL
    5 s after. (how it ended, seconds, standard error)."""
    errors = tempfile.TemporaryFile("w+")
    started = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors)
    try:
        ended = "status %d" % proc.wait(timeout)
        if proc.returncode < 0:
            ended = "killed by %s" % signal.Signals(-proc.returncode).name
    except subprocess.TimeoutExpired:
        proc.terminate()
        try:
            ended = "still running at %d s, then status %d after SIGTERM" % (timeout, proc.wait(5))
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            ended = "still running at %d s, deaf to SIGTERM (killed)" % timeout
    took = time.monotonic() - started
    errors.seek(0)
    text = errors.read()
    errors.close()
    return ended, took, text


REGISTRATION_FILES = (("activation file", os.path.join("dbus-1", "services", "ZemServer.Application.service")),
                      ("interface document", os.path.join("dbus-1", "interfaces", "ZemServer.IZemServer.xml")))


def registration_state(build, env):
    """The store's rows and each registration file's kind and contents."""
    files = []
    for _, path in REGISTRATION_FILES:
        path = os.path.join(env["XDG_DATA_HOME"], path)
        try:
            mode = os.lstat(path).st_mode
        except (FileNotFoundError, NotADirectoryError):
            files.append(None)
            continue
        if stat.S_ISREG(mode):
            with open(path, "rb") as f:
                files.append(f.read())
        else:
            # Never opened: a FIFO would block the reader.
            files.append(stat.S_IFMT(mode))
    return store_values(build, env["ZEMSERVER_REGISTRY"]), files


@attack("odd-registration-files", "A folder or a FIFO where a registration file goes")
def odd_registration_files(args, report):
    exe = os.path.join(args.build, "zemserver")
    bound = 10
    held = 0
    runs = 0
    for what, relative in REGISTRATION_FILES:
        for kind in ("folder", "FIFO"):
            for command in ("plain start", "/Regserver", "/Unregserver"):
                folder = tempfile.mkdtemp(prefix="zemrel-odd-")
                try:
                    env = registration_env(folder)
                    port = free_port()
                    store_port(args.build, env["ZEMSERVER_REGISTRY"], port)
                    subprocess.run([exe, "/Regserver"], env=env, timeout=60, stderr=subprocess.DEVNULL)
                    path = os.path.join(env["XDG_DATA_HOME"], relative)
                    os.remove(path)
                    if kind == "folder":
                        os.mkdir(path)
                    else:
                        os.mkfifo(path)
                    before = registration_state(args.build, env)
                    if command == "plain start":
                        program = Program(args.build, store=env["ZEMSERVER_REGISTRY"], port=port,
                                          env={"XDG_DATA_HOME": env["XDG_DATA_HOME"],
                                               "DBUS_SESSION_BUS_ADDRESS": env["DBUS_SESSION_BUS_ADDRESS"]})
                        try:
                            up = wait_until(lambda: listening(port) or program.proc.poll() is not None, bound)
                            up = up and program.proc.poll() is None
                            code, took = program.stop(timeout=5)
                            errors = program.stderr()
                        finally:
                            program.close()
                        ended = "%s; SIGTERM then %s" % ("listening" if up else "NOT listening within %d s" % bound,
                                                         "status %d" % code if code is not None
                                                         else "did NOT end it (killed)")
                        if code is not None and code < 0:
                            ended = "killed by %s" % signal.Signals(-code).name
                        sound = up and code == 0
                        told = "registration failed" in errors
                    else:
                        ended, took, errors = run_bounded([exe, command], env, bound)
                        sound = ended == "status 1"
                        told = errors.count("registration failed") == 1
                    kept = registration_state(args.build, env) == before
                    runs += 1
                    held += sound and told and kept
                    report.figure("a %s at the %s, %s: %s in %.1f s; the registration-failure line %s; store and "
                                  "files %s%s" % (kind, what, command, ended, took, "printed" if told else "NOT printed",
                                                  "as they were" if kept else "CHANGED",
                                                  "; standard error: " + errors.strip().splitlines()[-1][:100]
                                                  if "terminate called" in errors else ""))
                finally:
                    shutil.rmtree(folder, ignore_errors=True)
    report.figure("%d of %d runs held: the program goes on (plain start) or ends with status 1 (/Regserver, "
                  "/Unregserver) within %d s, says so once, and leaves the store and the files as they were"
                  % (held, runs, bound))
    report.expect(held == runs, "a path that is not a regular file is refused without a hang, a crash or a change")


def class_entries(build, store):
    """What the class's registration points at: its LocalServer32 and nothing else."""
    return sorted(reg_text(data) for (key, name), data in store_values(build, store).items()
                  if key.lower().endswith("localserver32") and name == "")


@attack("half-registration", "A registration whose type-library part cannot be written")
def half_registration(args, report):
    exe = os.path.join(args.build, "zemserver")
    cases = (("over a registration from build/", True), ("into an empty store", False))
    for name, registered_first in cases:
        folder = tempfile.mkdtemp(prefix="zemrel-half-")
        try:
            env = registration_env(folder)
            if registered_first:
                subprocess.run([exe, "/Regserver"], env=env, timeout=60, stderr=subprocess.DEVNULL)
            interfaces = os.path.join(env["XDG_DATA_HOME"], "dbus-1", "interfaces")
            shutil.rmtree(interfaces, ignore_errors=True)
            os.makedirs(os.path.dirname(interfaces), exist_ok=True)
            open(interfaces, "w").close()
            os.makedirs(os.path.join(folder, "copy"))
            copy = os.path.join(folder, "copy", "zemserver")
            shutil.copy2(exe, copy)
            before = registration_state(args.build, env)
            ended, took, errors = run_bounded([copy, "/Regserver"], env, 30)
            after = registration_state(args.build, env)
            exec_line = [line for line in (after[1][0] or b"").decode(errors="replace").splitlines()
                         if line.startswith("Exec=")]
            local = class_entries(args.build, env["ZEMSERVER_REGISTRY"])
            figure = ("/Regserver from a copy, %s, with the interface folder a regular file: %s in %.1f s, "
                      "\"registration failed\" %s; LocalServer32 %s, %s; store and files %s"
                      % (name, ended, took, "printed" if "registration failed" in errors else "NOT printed",
                         " ".join(local) if local else "absent", exec_line[0] if exec_line else "no activation file",
                         "as they were" if after == before else "CHANGED"))
            report.figure(figure.replace(copy, "COPY").replace(exe, "build/zemserver"))
            report.expect(ended == "status 1" and after == before,
                          "a registration that fails %s leaves the store and the files as they were" % name)
            if registered_first:
                ended, took, errors = run_bounded([exe, "/Unregserver"], env, 30)
                rows = store_values(args.build, env["ZEMSERVER_REGISTRY"])
                classes = class_entries(args.build, env["ZEMSERVER_REGISTRY"])
                typelib = any(key.lower().startswith("typelib\\") for key, _ in rows)
                report.figure("then /Unregserver with the folder still a regular file: %s; the class %s, its "
                              "type library %s" % (ended, "kept" if classes else "removed",
                                                   "kept" if typelib else "removed"))
                report.expect(bool(classes) == typelib, "an unregistration removes the class and its type library "
                              "together or neither")
        finally:
            shutil.rmtree(folder, ignore_errors=True)


# --- Imports ----------------------------------------------------------------------------------

def write_reg_file(path, lines):
    """A registry file as an export writes it: UTF-16LE with a byte-order mark, CR LF."""
    with open(path, "w", encoding="utf-16-le", newline="\r\n") as f:
        f.write("\ufeffWindows Registry Editor Version 5.00\n\n" + "\n".join(lines) + "\n\n")


@attack("zero-in-name", "A zero character inside an imported value name")
def zero_in_name(args, report):
    cases = (("\"PORT_ID\\0tail\"", ['"PORT_ID\0tail"="4321"']),
             ("\"a\\0b\" and \"a\\0c\"", ['"a\0b"="1"', '"a\0c"="2"']))
    for name, values in cases:
        folder = tempfile.mkdtemp(prefix="zemrel-zero-")
        try:
            store = os.path.join(folder, "registry.db")
            zemreg(args.build, store, "add", "ZEMSERVER", "/v", "other", "/d", "x", "/f")
            source = os.path.join(folder, "zero.reg")
            write_reg_file(source, ["[HKEY_CLASSES_ROOT\\ZEMSERVER]"] + values)
            before = store_values(args.build, store)
            status, _, output = zemreg(args.build, store, "import", source)
            after = store_values(args.build, store)
            names = sorted(repr(value) for key, value in after if key == "ZEMSERVER" and value)
            figure = "import of %s under ZEMSERVER: status %s; the store %s" % (
                name, status,
                "unchanged" if after == before else "CHANGED, its values now read back as " + ", ".join(names))
            if after != before and "PORT_ID" in name:
                deleted, _, _ = zemreg(args.build, store, "delete", "ZEMSERVER", "/v", "PORT_ID", "/f")
                left = len([1 for key, value in store_values(args.build, store) if key == "ZEMSERVER" and value])
                figure += "; `delete ZEMSERVER /v PORT_ID /f`: status %s, %d of %d values left" % (
                    deleted, left, len(names))
            report.figure(figure)
            report.expect(status == 1 and after == before, "a zero in a value name refuses the whole file (%s)" % name)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


@attack("deep-keys", "Keys 1,000, 2,000 and 4,000 levels deep, imported and their export re-imported")
def deep_keys(args, report):
    bound = PHASE_SECONDS
    again_times = {}
    for depth in (1000, 2000, 4000):
        folder = tempfile.mkdtemp(prefix="zemrel-deep-")
        try:
            source = os.path.join(folder, "deep.reg")
            write_reg_file(source, ["[HKEY_CLASSES_ROOT\\" + "\\".join(["k"] * depth) + "]"])
            first = os.path.join(folder, "first.db")
            status, took, output = zemreg(args.build, first, "import", source, timeout=bound)
            figure = "%d levels: the %d-byte file's import: %s" % (depth, os.path.getsize(source),
                                                                   zemreg_figure(status, took))
            done = status is not None
            if status == 0:
                exported = os.path.join(folder, "export.reg")
                status, took, _ = zemreg(args.build, first, "export", "HKCR", exported, "/y", timeout=bound)
                figure += ", a %d KiB store; its export: %s" % (os.path.getsize(first) >> 10,
                                                               zemreg_figure(status, took))
                done = done and status is not None
                if status == 0:
                    again = os.path.join(folder, "again.db")
                    status, took, _ = zemreg(args.build, again, "import", exported, timeout=bound)
                    figure += ", %d KiB; re-imported into an empty store: %s" % (
                        os.path.getsize(exported) >> 10, zemreg_figure(status, took))
                    done = done and status is not None
                    if status == 0:
                        again_times[depth] = took
            elif status is not None:
                figure += " (%s)" % output.strip()[:100]
            report.figure(figure)
            report.expect(done, "every step at %d levels ends within %d s" % (depth, bound))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    if len(again_times) > 1:
        depths = sorted(again_times)
        report.figure("re-import time grows %s as the depth doubles (x4 is linear in the file, x8 cubic in the depth)"
                      % ", ".join("x%.1f" % (again_times[b] / max(again_times[a], 1e-3))
                                  for a, b in zip(depths, depths[1:])))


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

def cpu_list(cpus):
    """A set of CPU numbers as the kernel lists them: 0-3,8."""
    ranges = []
    for cpu in sorted(cpus):
        if ranges and ranges[-1][1] == cpu - 1:
            ranges[-1][1] = cpu
        else:
            ranges.append([cpu, cpu])
    return ",".join(str(a) if a == b else "%d-%d" % (a, b) for a, b in ranges)


def write_markdown(path, results, total):
    cores = os.sched_getaffinity(0)
    lines = [
        "# Reliability figures",
        "",
        "Written by `make reliability` (scripts/reliability.py) from a real run on %s, on the %d cores the "
        "run could use (CPUs %s of the machine's %d), in %.0f s. Every attack targets loopback only and is "
        "bounded in count and time; each section gives what was measured and the command that repeats it."
        % (time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), len(cores), cpu_list(cores), os.cpu_count(), total),
        "",
        "| attack | outcome |",
        "|---|---|",
    ]
    for name, title, report in results:
        outcome = "held" if not report.failures else "FAILED: " + "; ".join(report.failures)
        lines.append("| %s | %s |" % (title.replace("|", "\\|"), outcome.replace("|", "\\|")))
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
