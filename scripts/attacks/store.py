"""The store: held by another process, a FIFO or symlinks in its place, hostile and huge imports,
changes left in its -wal, another program's file."""

import contextlib
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

from .common import (PHASE_SECONDS, Program, Xvfb, attack, free_port, free_saveable_port, listening,
    run_measured, store_port, store_values, wait_until, zemreg)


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


def write_big_reg_file(path, keys):
    """A version 5.00 file of keys keys in groups of 1,000, each with one string value, written
    as it goes: (bytes, keys)."""
    with open(path, "w", encoding="utf-16-le", newline="\r\n") as f:
        f.write("\ufeffWindows Registry Editor Version 5.00\n\n")
        for group in range(0, keys, 1000):
            f.write("".join('[HKEY_CLASSES_ROOT\\ZemBig\\G%03d\\K%06d]\n"v"="text %06d"\n\n'
                            % (group // 1000, k, k) for k in range(group, min(group + 1000, keys))))
    return os.path.getsize(path)


@attack("big-import", "A 100 MB .reg file imported by zemreg")
def big_import(args, report):
    keys = 800000
    folder = tempfile.mkdtemp(prefix="zemrel-big-")
    try:
        source = os.path.join(folder, "big.reg")
        size = write_big_reg_file(source, keys)
        store = os.path.join(folder, "registry.db")
        env = dict(os.environ, ZEMSERVER_REGISTRY=store)
        status, wall, cpu, rss, output = run_measured([os.path.join(args.build, "zemreg"), "import", source],
                                                      env=env, timeout=300)
        report.figure("%.1f MB file, %d keys (%d with their groups): status %d in %.1f s, CPU %.1f s, peak resident "
                      "%.0f MB, %.1f times the file" % (size / 1e6, keys, keys + keys // 1000 + 1, status, wall, cpu,
                                                         rss * 1024 / 1e6, rss * 1024.0 / size))
        report.expect(status == 0, "the import succeeds")
        report.expect(rss * 1024 <= 3 * size, "peak resident memory at most 3 times the file")
        if status == 0:
            last = "ZemBig\\G%03d\\K%06d" % ((keys - 1) // 1000, keys - 1)
            found, _, text = zemreg(args.build, store, "query", last, "/v", "v")
            report.expect(found == 0 and "text %06d" % (keys - 1) in text, "the last key is in the store")
        report.command = "/usr/bin/time -v build/zemreg import FILE (scripts/reliability.py --only big-import writes it)"
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# --- Stores that are not what they seem --------------------------------------------------------

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def headless_env(store, folder):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(ZEMSERVER_REGISTRY=store, XDG_DATA_HOME=os.path.join(folder, "data"), XDG_RUNTIME_DIR=folder,
               DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
    return env


def leave_change_in_wal(store, port):
    """Sets the port as a writer would that is killed after its commit: the change is in the
    store's -wal alone, and the -shm it had is gone (as after a reboot)."""
    code = ("import sqlite3, sys, time\n"
            "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
            "db.execute('PRAGMA wal_autocheckpoint=0')\n"
            "db.execute(\"UPDATE vals SET data = CAST(? AS BLOB) WHERE path = 'ZEMSERVER' AND name = 'PORT_ID'\",\n"
            "           (sys.argv[2].encode() + b'\\0',))\n"
            "print('committed', flush=True)\n"
            "time.sleep(60)\n")
    writer = subprocess.Popen([sys.executable, "-c", code, store, str(port)], stdout=subprocess.PIPE, text=True)
    writer.stdout.readline()
    writer.kill()
    writer.wait()
    writer.stdout.close()
    os.unlink(store + "-shm")


@attack("read-only-wal", "A committed port only in the -wal of a store its reader may not write")
def read_only_wal(args, report):
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        report.figure("needs root and setpriv to read the store as a user without write rights")
        report.expect(False, "the attack could run")
        return
    folder = tempfile.mkdtemp(prefix="zemrel-wal-")
    try:
        os.chmod(folder, 0o755)
        store = os.path.join(folder, "registry.db")
        old, new = free_port(), free_port()
        store_port(args.build, store, old)
        leave_change_in_wal(store, new)
        report.figure("store %d bytes with port %d, its -wal %d bytes with port %d, no -shm; the folder 0555, "
                      "the files 0444, read as the user nobody" % (os.path.getsize(store), old,
                                                                   os.path.getsize(store + "-wal"), new))
        no_room = os.path.join(folder, "no-room")
        os.mkdir(no_room, 0o555)
        for file in (store, store + "-wal"):
            os.chmod(file, 0o444)
        os.chmod(folder, 0o555)
        for case, tmpdir in (("a temporary folder it may write", "/tmp"), ("none it may write", no_room)):
            env = dict(headless_env(store, folder), TMPDIR=tmpdir)
            errors = tempfile.TemporaryFile(mode="w+")
            server = subprocess.Popen(NOBODY + [os.path.join(args.build, "zemserver")], env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors)
            try:
                wait_until(lambda: listening(new) or listening(old) or server.poll() is not None, 10)
                on_new, on_old = listening(new), listening(old)
            finally:
                server.terminate()
                server.wait(30)
            errors.seek(0)
            told = [line for line in errors.read().splitlines() if store in line]
            errors.close()
            status, _, output = zemreg_as_nobody(args.build, store, tmpdir)
            report.figure("%s: the program listens on the -wal's port %s, on the older one %s; it says %s; "
                          "`zemreg query ZEMSERVER /v PORT_ID`: status %s, %s" % (
                              case, on_new, on_old, repr(told[0]) if told else "nothing of the store", status,
                              "the -wal's port" if str(new) in output else
                              "the older port" if str(old) in output else repr(output.strip()[:200])))
            report.expect(not on_old and str(old) not in output, "%s: never the older port" % case)
            if tmpdir == "/tmp":
                report.expect(on_new and status == 0 and str(new) in output and not told,
                              "%s: the committed port is read" % case)
            else:
                report.expect(len(told) == 1 and status == 1, "%s: said once, zemreg ends with status 1" % case)
    finally:
        for path, mode in ((folder, 0o755), (os.path.join(folder, "registry.db"), 0o600),
                           (os.path.join(folder, "registry.db-wal"), 0o600)):
            with contextlib.suppress(OSError):
                os.chmod(path, mode)
        shutil.rmtree(folder, ignore_errors=True)


def zemreg_as_nobody(build, store, tmpdir):
    env = dict(os.environ, ZEMSERVER_REGISTRY=store, TMPDIR=tmpdir)
    started = time.monotonic()
    done = subprocess.run(NOBODY + [os.path.join(build, "zemreg"), "query", "ZEMSERVER", "/v", "PORT_ID"], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace", timeout=30)
    return done.returncode, time.monotonic() - started, done.stdout + done.stderr


@attack("foreign-file", "Another program's SQLite file at the store's path")
def foreign_file(args, report):
    exe = os.path.join(args.build, "zemserver")
    for case, sql in (("tables of its own", "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT);"
                                            "INSERT INTO notes VALUES (1, 'kept');"),
                      ("tables named as the store's", "CREATE TABLE keys(path TEXT); CREATE TABLE vals(path, name, "
                                                      "type, data); INSERT INTO keys VALUES ('kept');")):
        folder = tempfile.mkdtemp(prefix="zemrel-foreign-")
        try:
            store = os.path.join(folder, "registry.db")
            db = sqlite3.connect(store)
            db.executescript(sql)
            db.close()
            with open(store, "rb") as f:
                before = f.read()
            env = dict(headless_env(store, folder), QT_QPA_PLATFORM="offscreen")
            registered = subprocess.run([exe, "/Regserver"], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                        text=True, errors="replace", timeout=60)
            status, _, output = zemreg(args.build, store, "query", "ZEMSERVER")
            added, _, _ = zemreg(args.build, store, "add", "ZEMSERVER", "/v", "PORT_ID", "/d", "8080", "/f")
            with open(store, "rb") as f:
                unchanged = f.read() == before
            said = [line for line in registered.stderr.splitlines() if store in line]
            report.figure("%s: /Regserver status %d, %d line naming the file (%r); zemreg query status %s, add "
                          "status %s; the file %s" % (case, registered.returncode, len(said),
                                                      said[0] if said else "", status, added,
                                                      "unchanged" if unchanged else "CHANGED"))
            report.expect(registered.returncode == 1 and len(said) == 1 and status == 1 and added == 1 and unchanged,
                          "%s: refused, named once, left as it is" % case)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
