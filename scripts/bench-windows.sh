#!/usr/bin/env bash
# make bench-windows: zemserver.exe beside the naive Winsock sink (bench/winsocksink.c), one
# after the other under one Wine, interleaved run by run, driven over loopback by the Linux
# load client. Wine's figures, not Windows': the ratios to the sink are what they tell.
#
#   scripts/bench-windows.sh LINUX_BUILD WINDOWS_BUILD=ARCH...
#       measure into $BENCH_DOCS/benchmarks-windows.results, then report
#   scripts/bench-windows.sh --report RESULTS
#       write $BENCH_DOCS/benchmarks-windows.md from RESULTS alone
#
#   BENCH_RUNS     runs per figure (default 5; the median and min-max are reported)
#   BENCH_SECONDS  seconds per connection-rate and throughput figure (default 2)
#   BENCH_IDLE     idle connections offered (default 6000, above what Wine lets one
#                  program hold)
#   BENCH_DOCS     where the results and the report go (default docs)
#   BENCH_FIGURES  which figures to measure, of "rate gbps idle" (default all three; the
#                  report shows "-" for the others)
set -euo pipefail
docs=${BENCH_DOCS:-docs}
# How long the timer of Stop waits for it, in seconds.
stop_bound=120

# --- Measuring -----------------------------------------------------------------------------

measure() {
  local linux=$1 results=$2
  shift 2
  local runs=${BENCH_RUNS:-5} seconds=${BENCH_SECONDS:-2} idle=${BENCH_IDLE:-6000}
  local figures=" ${BENCH_FIGURES:-rate gbps idle} "
  local load="$linux/bench/zemload"
  local first=${1%%=*}
  scratch=$(mktemp -d)
  pids=()
  cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wineserver -k 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$scratch"
  }
  trap cleanup EXIT
  ulimit -n "$(ulimit -Hn)"

  # A prefix of the run's own beside the first build, so that no test's registry or
  # wineserver is touched; made again when it no longer starts.
  export WINEPREFIX
  WINEPREFIX="$(cd "$first" && pwd)/wine-bench"
  export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  if [ ! -f "$WINEPREFIX/system.reg" ] || ! wine cmd /c exit >/dev/null 2>&1; then
    rm -rf "$WINEPREFIX"
    wine wineboot --init >/dev/null 2>&1
    wineserver -w
  fi
  # The window needs a display: an Xvfb of the run's own.
  local display_file="$scratch/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$display_file")"
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -p
  wine cmd /c exit >/dev/null 2>&1

  : > "$results"
  record() { echo "$*" >> "$results"; }
  echo "meta date $(date -u +%Y-%m-%d)" >> "$results"
  echo "meta wine $(wine --version)" >> "$results"
  echo "meta host $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)" >> "$results"
  echo "meta idle $idle connections offered" >> "$results"

  listening() { [ -n "$(ss -Hltn "sport = :$1")" ]; }
  wait_listening() {
    for _ in $(seq 600); do listening "$1" && return 0; sleep 0.05; done
    return 1
  }
  wait_free() {
    for _ in $(seq 600); do listening "$1" || return 0; sleep 0.05; done
    return 1
  }
  wanted() { [[ $figures == *" $1 "* ]]; }

  # Starts $2 of build $1 on port $3; sets target_pid (and target_input for the sink).
  start_target() {
    local build=$1 target=$2 port=$3
    if [ "$target" = zemserver ]; then
      wine reg add 'HKEY_CLASSES_ROOT\ZEMSERVER' /v PORT_ID /t REG_SZ /d "$port" /f >/dev/null 2>&1
      wine "$build/zemserver.exe" >/dev/null 2>&1 &
      target_pid=$!
    else
      mkfifo "$scratch/in-$port"
      wine "$build/bench/zemwinsink.exe" "$port" < "$scratch/in-$port" >/dev/null 2>&1 &
      target_pid=$!
      exec {target_input}>"$scratch/in-$port"
    fi
    pids+=("$target_pid")
    wait_listening "$port"
  }
  stop_target() {
    local target=$1 port=$2
    if [ "$target" = zemserver ]; then
      kill "$target_pid" 2>/dev/null || true
    else
      exec {target_input}>&-
      rm -f "$scratch/in-$port"
    fi
    wait "$target_pid" 2>/dev/null || true
    wait_free "$port"
  }

  one() {
    local arch=$1 build=$2 target=$3 run=$4
    local port
    port=$("$load" freeport)
    if ! start_target "$build" "$target" "$port"; then
      echo "$arch $target did not listen on $port" >&2
      stop_target "$target" "$port"
      return
    fi
    if wanted rate; then
      for threads in 1 4 16; do
        record "$arch $target rate$threads $("$load" rate "$port" "$threads" "$seconds" | awk '{print $1}')"
      done
    fi
    if wanted gbps; then
      for connections in 1 8; do
        record "$arch $target gbps$connections $("$load" throughput "$port" "$connections" "$seconds" |
          awk '{printf "%.3f", $1 / 1000}')"
      done
    fi
    if ! wanted idle; then
      stop_target "$target" "$port"
      echo "run $run $arch $target done"
      return
    fi
    # Idle connections: those whose server side is still established once the load client
    # has made them all and the server has taken what it could; then Stop's time with them.
    local out="$scratch/hold-$port"
    # The timer of Stop starts first and waits for its cue: no Wine program starts once the
    # connections have used up wineserver's descriptors.
    local timer_pid="" timer_out="$scratch/stop-$port"
    if [ "$target" = zemserver ]; then
      mkfifo "$scratch/cue-$port"
      timeout "$stop_bound" wine "$build/bench/zemwinstop.exe" < "$scratch/cue-$port" > "$timer_out" 2>/dev/null &
      timer_pid=$!
      pids+=("$timer_pid")
      exec {timer_cue}>"$scratch/cue-$port"
    fi
    "$load" hold "$port" "$idle" 60 > "$out" 2>&1 &
    local hold_pid=$!
    pids+=("$hold_pid")
    for _ in $(seq 1200); do grep -q '^connected' "$out" && break; sleep 0.05; done
    record "$arch $target idle $(ss -Htn state established "sport = :$port" | wc -l)"
    if [ -n "$timer_pid" ]; then
      echo >&"$timer_cue"
      exec {timer_cue}>&-
      rm -f "$scratch/cue-$port"
      local ms=timeout
      wait "$timer_pid" && ms=$(tr -d '\r' < "$timer_out")
      record "$arch $target stopms $ms"
    fi
    kill "$hold_pid" 2>/dev/null || true
    wait "$hold_pid" 2>/dev/null || true
    stop_target "$target" "$port"
    echo "run $run $arch $target done"
  }

  for run in $(seq 1 "$runs"); do
    for pair in "$@"; do
      local build=${pair%%=*} arch=${pair#*=}
      build=$(cd "$build" && pwd)
      # Each run starts with the other program, so that neither always goes first.
      if [ $((run % 2)) = 1 ]; then
        one "$arch" "$build" zemserver "$run"
        one "$arch" "$build" sink "$run"
      else
        one "$arch" "$build" sink "$run"
        one "$arch" "$build" zemserver "$run"
      fi
    done
  done
}

# --- Reporting -----------------------------------------------------------------------------

# Sets median to the median of the values of $1 $2 $3 in the results file $4 (empty when
# there are none) and text to "median (min-max)", or "-".
summary() {
  local values
  values=$(awk -v a="$1" -v t="$2" -v f="$3" '$1 == a && $2 == t && $3 == f { print $4 }' "$4" | sort -g)
  median=""
  text="-"
  [ -n "$values" ] || return 0
  median=$(echo "$values" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  text="$median ($(echo "$values" | head -1)-$(echo "$values" | tail -1))"
}

report() {
  local results=$1 out="$docs/benchmarks-windows.md"
  {
    echo "# Benchmarks under Wine"
    echo
    echo "Written by \`make bench-windows\` (scripts/bench-windows.sh) from"
    echo "[benchmarks-windows.results](benchmarks-windows.results). These are Wine's figures, not"
    echo "Windows': zemserver.exe and the naive Winsock sink (\`bench/winsocksink.c\`: accept,"
    echo "CreateThread per connection, recv until 0, closesocket) run one after the other under"
    echo "one Wine, interleaved run by run, driven over loopback by the Linux load client"
    echo "(\`bench/loadclient.cpp\`). Wine's server carries every socket call of both, so only the"
    echo "ratio of the two says something about the program. Medians of the runs with min-max;"
    echo "the ratio is of the medians. CPU time per GB is left out: wineserver's time is shared."
    echo "Idle connections held: the server sides still established once the load client has"
    echo "made all of the $(awk '$1 == "meta" && $2 == "idle" { print $3 }' "$results") it offers and the program has taken what it could; Stop: the"
    echo "time the window's Stop Server takes with them (\`bench/winstoptimer.c\`), until every"
    echo "connection's thread has ended."
    echo
    awk '$1 == "meta" { $1 = ""; print "-" $0 }' "$results"
    local arch
    for arch in $(awk '$1 != "meta" { print $1 }' "$results" | awk '!seen[$0]++'); do
      echo
      echo "## $arch"
      echo
      echo "| figure | zemserver.exe | naive sink | ratio | target |"
      echo "|---|---|---|---|---|"
      local figure label target
      for figure in rate1 rate4 rate16 gbps1 gbps8 idle; do
        case $figure in
          rate*) label="connections/s, client threads: ${figure#rate}"; target="at least 0.95" ;;
          gbps*) label="GB/s, connections: ${figure#gbps}, 64 KiB writes"; target="at least 0.95" ;;
          idle) label="idle connections held"; target="at least 1" ;;
        esac
        local ours ours_median ratio
        summary "$arch" zemserver "$figure" "$results"
        ours=$text
        ours_median=$median
        summary "$arch" sink "$figure" "$results"
        ratio=$(awk -v a="$ours_median" -v b="$median" \
          'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b }')
        echo "| $label | $ours | $text | $ratio | $target |"
      done
      # A Stop that had not returned when its timer gave up is recorded as such, not as a time.
      local stuck runs_stopped
      stuck=$(awk -v a="$arch" '$1 == a && $2 == "zemserver" && $3 == "stopms" && $4 !~ /^[0-9]+$/' "$results" | wc -l)
      runs_stopped=$(awk -v a="$arch" '$1 == a && $2 == "zemserver" && $3 == "stopms"' "$results" | wc -l)
      awk '!($3 == "stopms" && $4 !~ /^[0-9]+$/)' "$results" > "$results.times"
      summary "$arch" zemserver stopms "$results.times"
      rm -f "$results.times"
      [ "$stuck" = 0 ] || text="$text; did not return within ${stop_bound}s in $stuck of $runs_stopped runs"
      echo "| Stop with the idle connections held, ms | $text | | | stated |"
    done
  } > "$out"
  echo "wrote $out"
}

if [ "${1:-}" = "--report" ]; then
  report "$2"
  exit 0
fi
if [ $# -lt 2 ]; then
  echo "usage: $0 LINUX_BUILD WINDOWS_BUILD=ARCH... | --report RESULTS" >&2
  exit 2
fi
mkdir -p "$docs"
linux=$1
shift
measure "$linux" "$docs/benchmarks-windows.results" "$@"
report "$docs/benchmarks-windows.results"
