"""Hostile peers and load: peers that reset or half-close, Stop/Start under a flood, the
descriptor limit, threads that cannot be created."""

import os
import socket
import subprocess
import time

from .common import (PHASE_SECONDS, Program, TSAN_OPTIONS, attack, free_port, gtest_attack, kept_open,
    listening, open_fds, shown, wait_until)


# --- Hostile peers and load ---------------------------------------------------------------

def sees_end_after_half_close(s):
    """Whether the program closes a connection once its peer has half-closed it."""
    s.shutdown(socket.SHUT_WR)
    s.settimeout(10)
    try:
        return s.recv(1) == b""
    except OSError:
        return False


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
            saw_end += sees_end_after_half_close(s)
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
        # Where the connection threads accept for themselves (Linux) a connection that finds
        # no thread waits in the listen queue for one; where the listener hands connections
        # over, it is closed at once.
        refused = 500
        closed = 0
        waiting = []
        started = time.monotonic()
        for _ in range(refused):
            s = socket.create_connection(("127.0.0.1", program.port))
            s.settimeout(0.02)
            try:
                closed += s.recv(1) == b""
            except ConnectionResetError:
                closed += 1
            except OSError:
                waiting.append(s)
                continue
            s.close()
        elapsed = time.monotonic() - started
        threads2 = program.stat()[0]
        for s in held:
            s.close()
        waited_served = 0
        for s in waiting:
            waited_served += sees_end_after_half_close(s)
            s.close()
        wait_until(lambda: program.stat()[0] <= threads2 - held_count, 10)
        served = kept_open(program.port)
        report.figure("%d connections held (program threads %d -> %d); %d more: %d closed by the program at once, "
                      "%d waited and were served once the held ones left, %.2f ms each"
                      % (held_count, threads0, threads1, refused, closed, waited_served, 1000 * elapsed / refused))
        report.figure("threads while refusing: %d (as before the refused ones); after the held ones left, "
                      "a new connection %s" % (threads2, "got its thread" if served else "got NO thread"))
        report.expect(closed + waited_served == refused and threads2 == threads1 and served,
                      "no connection is recorded without a thread, each is closed at once or served once a "
                      "thread is free, and the program goes on")
    finally:
        program.close()
