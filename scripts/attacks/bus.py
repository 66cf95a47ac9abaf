"""Automation clients on a private session bus: many at once, activation for no object,
huge arguments."""

import os
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import tempfile
import threading
import time

from .common import (PHASE_SECONDS, ROOT, attack, free_port, listening, store_port, wait_until)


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


def churn_client(build, env, until, times, failures, lock):
    """One client creating and releasing objects with zemclient until the monotonic time
    until: each round's create-and-release seconds go to times, each failure's first line
    to failures."""
    while time.monotonic() < until:
        started = time.monotonic()
        client = subprocess.Popen([os.path.join(build, "zemclient")], env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        created = client.stdout.readline().strip() != ""
        client.stdin.close()
        try:
            status = client.wait(60)
        except subprocess.TimeoutExpired:
            client.kill()
            status = client.wait()
        errors = client.stderr.read().strip()
        client.stdout.close()
        client.stderr.close()
        with lock:
            if created and status == 0:
                times.append(time.monotonic() - started)
            else:
                failures.append(errors.splitlines()[0] if errors else "status %s" % status)


def counting_client(address, until, attempts, lock):
    """A bare bus caller creating and releasing objects until the monotonic time until,
    asking again at once when refused: how many calls each creation took goes to attempts."""
    caller = BusCaller(address, timeout=60)
    try:
        while time.monotonic() < until:
            started, calls, error = time.monotonic(), 0, "not asked"
            while error is not None and time.monotonic() - started < 25:
                calls += 1
                error, path, server = caller.call("ZemServer.Application", "/ZemServer/Application",
                                                  "ZemServer.ClassFactory", "CreateInstance", timeout=30)
            if error is None:
                caller.call(server, path, "ZemServer.IUnknown", "Release")
            with lock:
                attempts.append((calls, error is None))
    finally:
        caller.close()


def run_together(count, target, *target_args):
    """count threads of target(*target_args) started together; the seconds until the last ended."""
    threads = [threading.Thread(target=target, args=target_args) for _ in range(count)]
    started = time.monotonic()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return time.monotonic() - started


@attack("client-churn", "200 clients creating and releasing objects in a loop on one session bus")
def client_churn(args, report):
    count, seconds = 200, PHASE_SECONDS
    bus = PrivateBus()
    times, failures = [], []
    lock = threading.Lock()
    try:
        bus.register(args.build)
        elapsed = run_together(count, churn_client, args.build, bus.env, time.monotonic() + seconds, times, failures,
                               lock)
        left = wait_until(lambda: not any_instance_running(bus.store), 30)
        ordered = sorted(times)
        median = statistics.median(ordered) if ordered else 0.0
        p99 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))] if ordered else 0.0
        reasons = {}
        for failure in failures:
            reasons[failure] = reasons.get(failure, 0) + 1
        report.figure("%d clients for %d s: %d of %d created and released, %.1f creations a second; create-and-"
                      "release median %.2f s, p99 %.2f s, longest %.2f s"
                      % (count, seconds, len(times), len(times) + len(failures), len(times) / elapsed, median, p99,
                         ordered[-1] if ordered else 0.0))
        for reason, number in sorted(reasons.items(), key=lambda item: -item[1]):
            report.figure("%d failed: %s" % (number, reason[:160]))
        report.figure("every instance ended afterwards: %s" % left)
        # Where the time goes: how many times a creation is refused before it is served.
        attempts = []
        elapsed = run_together(count, counting_client, bus.address, time.monotonic() + seconds / 3, attempts, lock)
        calls = sorted(number for number, _ in attempts)
        if calls:
            report.figure("the same churn by %d bare bus callers asking again at once, %d s: %d creations, %.1f a "
                          "second; calls per creation median %d, p99 %d, most %d (%.0f refusals a second); %d not "
                          "served within 25 s" % (count, seconds / 3, sum(1 for _, ok in attempts if ok),
                                                  sum(1 for _, ok in attempts if ok) / elapsed,
                                                  statistics.median(calls), calls[int(len(calls) * 0.99)], calls[-1],
                                                  (sum(calls) - len(calls)) / elapsed,
                                                  sum(1 for _, ok in attempts if not ok)))
        left = wait_until(lambda: not any_instance_running(bus.store), 30) and left
        report.expect(not failures, "every client is served")
        report.expect(p99 <= 2 * median, "p99 at most twice the median")
        report.expect(left, "nothing is left running")
    finally:
        kill_instances(bus.store)
        bus.close()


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
