"""Hostile input to the helpers: date formats of absurd widths, and every fuzz target."""

import os
import resource

from .common import (ROOT, attack, run_measured, shown)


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
