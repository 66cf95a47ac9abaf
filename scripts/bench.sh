#!/usr/bin/env bash
# make bench: the Google benchmarks, then the real program beside the TCP sinks a user
# would pick instead and the least a thread-per-connection sink can do, all on loopback,
# interleaved run by run. Writes docs/benchmarks.md and docs/benchmarks.png.
#
#   BENCH_RUNS     runs per figure (default 5; the median and min-max are reported)
#   BENCH_SECONDS  seconds per throughput and connection-rate figure (default 1.5)
#   BENCH_DOCS     where the report and the plot go (default docs)
set -euo pipefail
build=${1:-build}
runs=${BENCH_RUNS:-5}
seconds=${BENCH_SECONDS:-1.5}
docs=${BENCH_DOCS:-docs}
load="$build/bench/zemload"
scratch=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
# One descriptor per connection held, and thousands are held at once.
ulimit -n "$(ulimit -Hn)"

for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done

wait_port() {
  for _ in $(seq 1 400); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  return 1
}
status() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }
now_us() { echo "${EPOCHREALTIME/./}"; }

# The real program, headless, with a store and desktop folders of its own.
start_zemserver() {
  local port=$1 home="$scratch/zemserver-$1"
  mkdir -p "$home"
  ZEMSERVER_REGISTRY="$home/registry.db" "$build/zemreg" add ZEMSERVER /v PORT_ID /d "$port" /f >/dev/null
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM \
    ZEMSERVER_REGISTRY="$home/registry.db" XDG_CONFIG_HOME="$home" XDG_DATA_HOME="$home" \
    XDG_RUNTIME_DIR="$home" "$build/zemserver" 2>"$home/stderr" &
}

# Every server listens on loopback with a backlog of 5, as the program does.
declare -A port pid
names=()
add_server() { names+=("$1"); port[$1]=$2; pid[$1]=$3; pids+=("$3"); }

p=$("$load" freeport)
start_zemserver "$p"
add_server zemserver "$p" $!
p=$("$load" freeport)
"$build/bench/zemfloor" "$p" &
add_server floor "$p" $!
inetd_note=""
# The inetd's built-in discard service lives on port 9, which takes root.
if [ "$(id -u)" -ne 0 ]; then
  inetd_note="inetd's discard was not measured: port 9 takes root."
elif (exec 3<>/dev/tcp/127.0.0.1/9) 2>/dev/null; then
  inetd_note="inetd's discard was not measured: port 9 was taken."
else
  printf '127.0.0.1:discard\tstream\ttcp\tnowait.100000000\troot\tinternal\n' > "$scratch/inetd.conf"
  /usr/sbin/inetd -i -q 5 -R 100000000 "$scratch/inetd.conf" &
  add_server inetd-discard 9 $!
fi
p=$("$load" freeport)
socat -u "TCP-LISTEN:$p,bind=127.0.0.1,reuseaddr,fork,backlog=5" /dev/null &
add_server socat "$p" $!
for n in "${names[@]}"; do
  wait_port "${port[$n]}" || { echo "$n does not listen" >&2; exit 1; }
done

results="$scratch/results"
: > "$results"
record() { echo "$*" >> "$results"; }
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date +%s)

counts=(1 2 4 8 16)
echo "== throughput and CPU per GB, ${seconds}s per figure, $runs runs"
for run in $(seq 1 "$runs"); do
  for c in "${counts[@]}"; do
    for n in "${names[@]}"; do
      read -r mbps _ cpu _ < <("$load" throughput "${port[$n]}" "$c" "$seconds" "${pid[$n]}")
      record throughput "$n" "$c" "$mbps"
      record cpu "$n" "$c" "$cpu"
    done
  done
  echo "run $run of $runs done"
done

echo "== connections per second, closed loop on 4 threads, $runs runs"
for run in $(seq 1 "$runs"); do
  for n in "${names[@]}"; do
    read -r rate _ slow _ failed _ < <("$load" rate "${port[$n]}" 4 "$seconds")
    record rate "$n" 4 "$rate"
    record slow "$n" 4 "$slow"
    record failed "$n" 4 "$failed"
  done
done

for n in "${names[@]}"; do kill "${pid[$n]}" 2>/dev/null || true; wait "${pid[$n]}" 2>/dev/null || true; done

# Closing with many idle connections: from SIGTERM to the process's exit, beside the floor
# sink in the mode that shuts every connection down and joins every thread. The resident
# memory per connection comes from the same runs.
held_counts=(1000 10000)
echo "== close with idle connections held, $runs runs"
for run in $(seq 1 "$runs"); do
  for held in "${held_counts[@]}"; do
    for n in zemserver floor; do
      p=$("$load" freeport)
      if [ "$n" = zemserver ]; then start_zemserver "$p"; else "$build/bench/zemfloor" "$p" join & fi
      server=$!
      pids+=("$server")
      wait_port "$p" || { echo "$n does not listen" >&2; exit 1; }
      idle=$(status "$server" VmRSS)
      "$load" hold "$p" "$held" 600 > "$scratch/hold.out" & holder=$!
      pids+=("$holder")
      # The first line comes once every connection stands and the server has read each.
      for _ in $(seq 1 1200); do
        [ -s "$scratch/hold.out" ] && break
        sleep 0.05
      done
      read -r _ connected _ served _ <"$scratch/hold.out"
      rss=$(status "$server" VmRSS)
      threads=$(status "$server" Threads)
      t0=$(now_us)
      kill -TERM "$server"
      wait "$server" || true
      t1=$(now_us)
      kill "$holder" 2>/dev/null || true
      wait "$holder" 2>/dev/null || true
      record close "$n" "$held" "$(( (t1 - t0) / 1000 ))"
      record memory "$n" "$held" "$(awk -v a="$rss" -v b="$idle" -v n="$held" 'BEGIN { printf "%.2f", (a - b) / n }')"
      record threads "$n" "$held" "$threads"
      [ "$connected" = "$held" ] && [ "$served" = "$((held + 1))" ] || record incomplete "$n" "$held" 1
    done
  done
  echo "run $run of $runs done"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
elapsed=$(( $(date +%s) - started ))

# "median min max" of one figure of one server.
stat() {
  awk -v f="$1" -v s="$2" -v k="$3" '$1 == f && $2 == s && $3 == k { print $4 }' "$results" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) { print "- - -"; exit }
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'
}
median() { stat "$@" | cut -d' ' -f1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
# "median (min-max)" of a figure with $4 decimals, whole numbers with thousands separators.
cell() {
  stat "$1" "$2" "$3" | awk -v d="$4" '
    function f(x,   s, n, out) {
      if (x == "-" || d > 0) return x == "-" ? x : sprintf("%." d "f", x)
      s = sprintf("%.0f", x); n = length(s); out = ""
      while (n > 3) { out = "," substr(s, n - 2, 3) out; n -= 3 }
      return substr(s, 1, n) out
    }
    { print f($1) " (" f($2) "-" f($3) ")" }'
}
verdict() { awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN { if (v == "-") print "not measured";
  else if ((op == "<=" && v <= t) || (op == ">=" && v >= t)) print "met"; else print "NOT met" }'; }

z=zemserver
close1=$(median close $z 1000); close10=$(median close $z 10000)
floor1=$(median close floor 1000); floor10=$(median close floor 10000)
r_close1=$(ratio "$close1" "$floor1"); r_close10=$(ratio "$close10" "$floor10")
r_linear=$(ratio "$close10" "$close1")
rate_z=$(median rate $z 4)
r_rate_floor=$(ratio "$rate_z" "$(median rate floor 4)")
r_rate_inetd=$(ratio "$rate_z" "$(median rate inetd-discard 4)")
r_rate_socat=$(ratio "$rate_z" "$(median rate socat 4)")
r_tp1=$(ratio "$(median throughput $z 1)" "$(median throughput inetd-discard 1)")
r_tp8=$(ratio "$(median throughput $z 8)" "$(median throughput inetd-discard 8)")
r_cpu1=$(ratio "$(median cpu $z 1)" "$(median cpu inetd-discard 1)")
r_cpu8=$(ratio "$(median cpu $z 8)" "$(median cpu inetd-discard 8)")
mem10=$(median memory $z 10000)

mkdir -p "$docs"
plotdata="$docs/benchmarks.dat"
{
  echo "# connections, then per server (${names[*]}): median MB/s, median CPU s/GB"
  for c in "${counts[@]}"; do
    line="$c"
    for n in "${names[@]}"; do line="$line $(median throughput "$n" "$c") $(median cpu "$n" "$c")"; done
    echo "$line"
  done
} > "$plotdata"
# One plot line per server of the data file's column $1 + 2 * (the server's place).
plot_column() {
  local plot="plot" i=0
  for n in "${names[@]}"; do
    plot="$plot '$plotdata' using 1:$(($1 + 2 * i)) with linespoints lw 2 title '$n',"
    i=$((i + 1))
  done
  echo "${plot%,}"
}
{
  echo "set terminal pngcairo size 900,700 font 'DejaVu Sans,10'"
  echo "set output '$docs/benchmarks.png'"
  echo "set multiplot layout 2,1 title 'TCP sinks on loopback, $(nproc) cores (medians of $runs runs)'"
  echo "set logscale x 2; set xrange [0.85:19]; set xtics (1, 2, 4, 8, 16); set grid; set key outside right"
  echo "set ylabel 'MB/s absorbed'; set yrange [0:*]"
  plot_column 2
  echo "set ylabel 'CPU seconds per GB'; set xlabel 'connections'"
  plot_column 3
  echo "unset multiplot"
} | gnuplot

# The tagged-text reader's section is written by hand from the Google benchmarks above and
# kept as it stands.
reader="$scratch/reader.md"
if [ -f "$docs/benchmarks.md" ]; then
  awk '/^## The tagged-text reader/ { keep = 1 } keep' "$docs/benchmarks.md" > "$reader"
else
  : > "$reader"
fi
cpu_model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
{
  echo "# Benchmarks"
  echo
  echo "Written by \`make bench\` ($(date -u +%Y-%m-%d), ${elapsed} s of measuring). Machine: $(nproc) cores,"
  echo "$cpu_model, Linux $(uname -r). Load average (1, 5, 15 min) $load_before before, $load_after after:"
  echo "other work on the machine shows as spread between runs. Every figure is the median of $runs"
  echo "runs with its min-max; the servers take turns run by run."
  echo
  echo "Servers, all on loopback with a backlog of 5:"
  echo
  echo "- **zemserver**: the real \`$build/zemserver\`, headless, with a scratch store (\`ZEMSERVER_REGISTRY\`)."
  echo "- **floor**: \`bench/floorsink.c\`, the least a thread-per-connection sink does: one detached"
  echo "  thread per connection with a 256 KiB stack, receives of at most 4096 bytes with \`MSG_TRUNC\`."
  echo "  For the close figures it runs in its \`join\` mode: on SIGTERM it shuts every connection down,"
  echo "  joins every thread and exits."
  echo "- **inetd-discard**: openbsd-inetd's built-in discard on 127.0.0.1:9, with a configuration file of"
  echo "  its own: \`inetd -i -q 5 -R 100000000 inetd.conf\`, one process per connection.${inetd_note:+ $inetd_note}"
  echo "- **socat**: \`socat -u TCP-LISTEN:PORT,bind=127.0.0.1,reuseaddr,fork,backlog=5 /dev/null\`."
  echo
  echo "## Targets"
  echo
  echo "| figure | measured | target | |"
  echo "|---|---:|---|---|"
  echo "| close, 1,000 idle connections, of the floor's | $r_close1 | at most 1.5 | $(verdict "$r_close1" "<=" 1.5) |"
  echo "| close, 10,000 idle connections, of the floor's | $r_close10 | at most 1.5 | $(verdict "$r_close10" "<=" 1.5) |"
  echo "| close, t(10,000) / t(1,000) | $r_linear | at most 12 | $(verdict "$r_linear" "<=" 12) |"
  echo "| connections per second, of the floor's | $r_rate_floor | at least 0.8 | $(verdict "$r_rate_floor" ">=" 0.8) |"
  echo "| connections per second, of inetd's discard | $r_rate_inetd | at least 3 | $(verdict "$r_rate_inetd" ">=" 3) |"
  echo "| connections per second, of socat's | $r_rate_socat | at least 3 | $(verdict "$r_rate_socat" ">=" 3) |"
  echo "| throughput, 1 connection, of inetd's discard | $r_tp1 | at least 1.3 | $(verdict "$r_tp1" ">=" 1.3) |"
  echo "| throughput, 8 connections, of inetd's discard | $r_tp8 | at least 1.3 | $(verdict "$r_tp8" ">=" 1.3) |"
  echo "| CPU per GB, 1 connection, of inetd's discard | $r_cpu1 | at most 0.8 | $(verdict "$r_cpu1" "<=" 0.8) |"
  echo "| CPU per GB, 8 connections, of inetd's discard | $r_cpu8 | at most 0.8 | $(verdict "$r_cpu8" "<=" 0.8) |"
  echo "| resident memory per idle connection at 10,000, KiB | $mem10 | at most 12 | $(verdict "$mem10" "<=" 12) |"
  echo
  echo "## Closing with idle connections open"
  echo
  echo "Milliseconds from SIGTERM to the process's exit, with the connections made by"
  echo "\`zemload hold\` and every one of them served first; resident memory (VmRSS) per connection"
  echo "held, over the server's own before any connection; threads while they are held."
  echo
  echo "| server | close, 1,000 | close, 10,000 | KiB per connection at 10,000 | threads at 10,000 |"
  echo "|---|---:|---:|---:|---:|"
  for n in zemserver floor; do
    echo "| $n | $(cell close $n 1000 0) | $(cell close $n 10000 0) | $(cell memory $n 10000 2) | $(median threads $n 10000) |"
  done
  if grep -q '^incomplete' "$results"; then
    echo
    echo "Some runs did not get every connection made and served: $(grep '^incomplete' "$results" | sort | uniq -c | awk '{ printf "%s %s x%s; ", $3, $4, $1 }')"
  fi
  echo
  echo "## Connections per second"
  echo
  echo "\`zemload rate PORT 4 $seconds\`: four client threads in a closed loop, each connecting, half-closing,"
  echo "waiting for the server's close and closing, from source addresses rotated over 4,064"
  echo "addresses 127.20.x.y (\`IP_BIND_ADDRESS_NO_PORT\`): every connection leaves a TIME_WAIT entry on"
  echo "the client's side, and one source address has only about 28,000 ephemeral ports. A connect"
  echo "slower than 0.5 s is counted as slow (the kernel retries a dropped SYN after a second)."
  echo
  echo "| server | connections/s | of the floor's | slow connects | failed |"
  echo "|---|---:|---:|---:|---:|"
  for n in "${names[@]}"; do
    echo "| $n | $(cell rate "$n" 4 0) | $(ratio "$(median rate "$n" 4)" "$(median rate floor 4)") | $(median slow "$n" 4) | $(median failed "$n" 4) |"
  done
  echo
  echo "## Throughput and CPU per GB"
  echo
  echo "\`zemload throughput PORT N $seconds PID\`: N connections sending 64 KiB blocks as fast as they"
  echo "can. CPU is the server process's user and system time from \`/proc/PID/stat\`, its reaped"
  echo "children's included (inetd and socat fork one per connection), per 10^9 bytes absorbed."
  echo
  echo "![throughput and CPU per GB](benchmarks.png)"
  echo
  echo "| server | connections | MB/s | CPU s/GB |"
  echo "|---|---:|---:|---:|"
  for n in "${names[@]}"; do
    for c in "${counts[@]}"; do
      echo "| $n | $c | $(cell throughput "$n" "$c" 0) | $(cell cpu "$n" "$c" 3) |"
    done
  done
  echo
  echo "## Commands"
  echo
  echo '```'
  echo "make bench    # BENCH_RUNS=$runs BENCH_SECONDS=$seconds"
  echo "$load throughput PORT {1,2,4,8,16} $seconds PID   # each server, $runs interleaved runs"
  echo "$load rate PORT 4 $seconds                         # each server, $runs interleaved runs"
  echo "$load hold PORT {1000,10000} 600; kill -TERM SERVER  # zemserver and zemfloor PORT join"
  echo '```'
  if [ -s "$reader" ]; then
    echo
    cat "$reader"
  fi
} > "$docs/benchmarks.md"
cat "$docs/benchmarks.md"
