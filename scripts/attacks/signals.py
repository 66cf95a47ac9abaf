"""Signals at bad moments and in bursts, a message box open, a standard error nobody reads."""

import contextlib
import os
import select
import signal
import socket
import statistics
import subprocess
import time

from .common import (Program, Xvfb, attack, free_port, kept_open, open_fds, wait_until)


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
