"""Attacks on the Windows build, run under Wine. An attack of this family registers itself
with @attack, as the others do, and finds the cross-built programs beside the Linux build
(common.ROOT's build-windows)."""

import os
import subprocess
import time

from .common import ROOT, Xvfb, attack, free_port, wait_until

# The cross-built programs of each architecture, as make windows builds them.
WINDOWS_BUILDS = (("x64", "build-windows"), ("x86", "build-windows-i686"))
# More than wineserver's descriptors let one program hold (about 4,944 of them).
IDLE_OFFERED = 10000


class Wine:
    """A Wine prefix of the attack's own beside the build, with its own wineserver and
    display: what runs here starves no test's wineserver of descriptors."""

    def __init__(self, build):
        self.xvfb = Xvfb()
        self.env = dict(os.environ, WINEPREFIX=os.path.join(build, "wine-reliability"), WINEARCH="win64",
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
                        DISPLAY=self.xvfb.display)
        if self.run("cmd", "/c", "exit") != 0:
            subprocess.run(["rm", "-rf", self.env["WINEPREFIX"]], check=False)
            self.run("wineboot", "--init", timeout=120)
        subprocess.run(["wineserver", "-p"], env=self.env, check=False)

    def run(self, *argv, timeout=60):
        try:
            return subprocess.run(["wine", *argv], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            return None

    def start(self, *argv):
        return subprocess.Popen(["wine", *argv], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, check=False)
        subprocess.run(["wineserver", "-w"], env=self.env, check=False)
        self.xvfb.close()


def server_sides(port, state):
    """How many of the server's sockets on port are in the TCP state named."""
    out = subprocess.run(["ss", "-Htn", "state", state, "sport = :%d" % port], capture_output=True,
                         text=True).stdout
    return len(out.splitlines())


def listening(port):
    return bool(subprocess.run(["ss", "-Hltn", "sport = :%d" % port], capture_output=True, text=True).stdout)


@attack("wine-descriptor-limit", "zemserver.exe under Wine offered 10,000 idle connections, then Stop")
def wine_descriptor_limit(args, report):
    load = os.path.join(args.build, "bench", "zemload")
    for arch, folder in WINDOWS_BUILDS:
        build = os.path.join(ROOT, folder)
        program = os.path.join(build, "zemserver.exe")
        stop = os.path.join(build, "bench", "zemwinstop.exe")
        if not (os.path.exists(program) and os.path.exists(stop)):
            report.expect(False, "%s: %s and %s are built (make windows)" % (arch, program, stop))
            continue
        wine = Wine(build)
        server = holder = timer = None
        try:
            port = free_port()
            wine.run("reg", "add", "HKEY_CLASSES_ROOT\\ZEMSERVER", "/v", "PORT_ID", "/t", "REG_SZ", "/d", str(port),
                     "/f")
            server = wine.start(program)
            report.expect(wait_until(lambda: listening(port), 60, 0.1), "%s: the program listens" % arch)
            # The timer of Stop starts before the load and waits for its cue: no Wine program
            # starts once the connections have used up wineserver's descriptors.
            timer = subprocess.Popen(["wine", stop], env=wine.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
            # The load client makes them all (paced by the listen queue), sends a byte on each
            # and waits until the program has taken what it could; then it holds them.
            holder = subprocess.Popen([load, "hold", str(port), str(IDLE_OFFERED), "120"], stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, text=True)
            made = holder.stdout.readline().strip()
            held = server_sides(port, "established")
            waiting = server_sides(port, "close-wait")
            started = time.monotonic()
            try:
                timer.communicate("\n", timeout=120)
                stopped = timer.returncode == 0
            except subprocess.TimeoutExpired:
                stopped = False
            stop_seconds = time.monotonic() - started
            freed = wait_until(lambda: not listening(port), 10, 0.1)
            left = server_sides(port, "established")
            report.figure("%s: %d idle connections offered (%s); %d held open by the program, %d in CLOSE-WAIT"
                          % (arch, IDLE_OFFERED, made or "the load client said nothing", held, waiting))
            report.figure("%s: Stop %s in %.1f s; port %s; %d connections still open after it"
                          % (arch, "returned" if stopped else "did NOT return", stop_seconds,
                             "freed" if freed else "still taken", left))
            report.expect(held > 0, "%s: the program holds connections at Wine's limit" % arch)
            report.expect(stopped, "%s: Stop returns with Wine's descriptors used up" % arch)
            report.expect(freed and left == 0, "%s: Stop frees the port and ends every connection" % arch)
        finally:
            for process in (timer, holder, server):
                if process is not None and process.poll() is None:
                    process.kill()
                    process.wait()
            wine.close()
