"""What every family of attacks shares: the attack register, the report and its writer, the
program and its store, temporary folders, processes and their figures, Xvfb."""

import os
import random
import resource
import shutil
import signal
import socket
import sqlite3
import subprocess
import tempfile
import threading
import time


ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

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
