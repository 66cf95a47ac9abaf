#!/usr/bin/env bash
# The Windows tests' way into Wine (the toolchain's emulator): runs a Windows program under
# wine with its arguments, its status and its output passed through.
#
# Under load a Wine process now and then ends before the program in it has started: a
# failing status, and nothing written but what Wine itself says of the failed start
# ("Application could not be started ...", "ShellExecuteEx failed ..."), where every test
# program writes a line of its own before anything else. Such a start, and only such, is
# tried again, twice at most; a program that started and then failed is never run again,
# but for one case: under load the 32-bit Wine's own process now and then dies of SIGSEGV
# (status 139) as a program ends, after the program has written that its tests passed. A
# run that ends so is run again, twice at most, and passes only with a clean exit.
# A failing status is named on standard error, as a program that prints its success and
# then fails its exit is otherwise hard to tell.
set -u
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Whether the output holds a line that Wine's failed start does not write.
program_wrote() {
  grep -qv -e '^Application could not be started' -e '^ShellExecuteEx failed' -e '^\r\?$' "$out"
}
for attempt in 1 2 3; do
  : >"$out"
  wine "$@" | tee "$out"
  status=${PIPESTATUS[0]}
  if [ "$status" -eq 0 ]; then
    exit 0
  fi
  if [ "$status" -eq 139 ] && [ "$attempt" -lt 3 ]; then
    echo "wine-run: Wine's process for $1 died of SIGSEGV (status 139); running it again" >&2
    continue
  fi
  if program_wrote || [ "$attempt" -eq 3 ]; then
    echo "wine-run: $1 ended with status $status" >&2
    exit "$status"
  fi
  echo "wine-run: $1 ended with status $status before it started; starting it again" >&2
done
