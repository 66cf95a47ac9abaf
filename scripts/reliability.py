#!/usr/bin/env python3
"""The reliability run behind `make reliability`.

Attacks the built program and its server core from outside: hostile peers, load, a locked
store, many clients, signals at bad moments and in bursts, hostile paths, folders, FIFOs
and symlink loops where its files go, bus messages that ask for no object or carry huge
arguments, a standard error nobody reads, hostile imports. Each attack is bounded in count
and time, kills only what it started, targets loopback only, and measures what happened:
counts, times, CPU and memory. The results go to docs/reliability.md with the command that
repeats each attack. The attacks live in scripts/attacks/, one module per family.

Usage: scripts/reliability.py [--build build] [--tsan-build build-tsan] [--only NAME ...]
                              [--output docs/reliability.md]
"""

import argparse
import os
import sys
import time

from attacks.common import ATTACKS, ROOT, Report, write_markdown
import attacks  # noqa: F401  (registers every family's attacks)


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
