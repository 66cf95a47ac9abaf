"""Registration: killed at random moments, from hostile paths, with odd files where its files go,
half done."""

import os
import random
import shutil
import signal
import stat
import statistics
import subprocess
import tempfile
import time

from .common import (Program, attack, free_port, listening, reg_text, store_port, store_rows, store_values,
    wait_until)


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


def released_together(argvs, env):
    """Runs every argv at once, each held until the one pipe they read as standard input
    closes; their exit statuses (None for one killed at the bound)."""
    gate, release = os.pipe()
    procs = [subprocess.Popen(["/bin/sh", "-c", 'read gate; exec "$@"', "sh", *argv], env=env, stdin=gate,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for argv in argvs]
    os.close(gate)
    os.close(release)
    statuses = []
    for proc in procs:
        try:
            statuses.append(proc.wait(60))
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            statuses.append(None)
    return statuses


@attack("registration-race", "Two /Regserver and one /Unregserver released together, 5 x 30 rounds")
def registration_race(args, report):
    exe = os.path.join(args.build, "zemserver")
    repeats, rounds = 5, 30
    for repeat in range(repeats):
        folder = tempfile.mkdtemp(prefix="zemrel-race-")
        try:
            env = registration_env(folder)
            subprocess.run([exe, "/Regserver"], env=env, timeout=60, stderr=subprocess.DEVNULL)
            subprocess.run([exe, "/Unregserver"], env=env, timeout=60, stderr=subprocess.DEVNULL)
            gone = registration_state(args.build, env)
            subprocess.run([exe, "/Regserver"], env=env, timeout=60, stderr=subprocess.DEVNULL)
            whole = registration_state(args.build, env)
            mixed, failed, orders = 0, 0, {"registered": 0, "unregistered": 0}
            started = time.monotonic()
            for _ in range(rounds):
                statuses = released_together([[exe, "/Regserver"], [exe, "/Unregserver"], [exe, "/Regserver"]], env)
                failed += sum(1 for status in statuses if status != 0)
                # The unregistration last leaves what one alone leaves; any other order, the whole
                # registration.
                state = registration_state(args.build, env)
                if state == whole:
                    orders["registered"] += 1
                elif state == gone:
                    orders["unregistered"] += 1
                else:
                    mixed += 1
            report.figure("repeat %d: %d rounds in %.1f s: %d ended registered, %d unregistered, %d in a state no "
                          "order of the three gives; %d runs did not end with status 0"
                          % (repeat + 1, rounds, time.monotonic() - started, orders["registered"],
                             orders["unregistered"], mixed, failed))
            report.expect(mixed == 0, "every round ends as some order of the three runs")
            report.expect(failed == 0, "every run ends with status 0")
        finally:
            shutil.rmtree(folder, ignore_errors=True)
