#!/usr/bin/env bash
# make bench: the Google benchmarks, then the real program beside the TCP sinks a user
# would pick instead and the least a sink can do, all on loopback, interleaved run by run.
# Two steps with a results file between them, so that a report can be written again from
# the figures alone:
#
#   scripts/bench.sh [BUILD]            measure into $BENCH_DOCS/benchmarks.results, then report
#   scripts/bench.sh --report RESULTS   write docs/benchmarks.md and .png from RESULTS alone
#
#   BENCH_RUNS     runs per figure (default 5; the median and min-max are reported)
#   BENCH_SECONDS  seconds per throughput and connection-rate figure (default 1.5)
#   BENCH_DOCS     where the results, the report and the plot go (default docs)
#   BENCH_BEFORE   a build folder of an earlier zemserver, measured beside the current one
#                  as zemserver-before
#   BENCH_GOOGLE   0 skips the Google benchmarks (their figures are written by hand into
#                  docs/benchmarks-tagparser.md)
#   BENCH_PINNED   the cores of the pinned connection-rate rows, servers and clients together
#                  (default 0-5, six cores)
set -euo pipefail
docs=${BENCH_DOCS:-docs}

# --- Measuring -----------------------------------------------------------------------------

measure() {
  local build=$1 results=$2
  local runs=${BENCH_RUNS:-5} seconds=${BENCH_SECONDS:-1.5} before=${BENCH_BEFORE:-}
  local load="$build/bench/zemload"
  scratch=$(mktemp -d)
  pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$scratch"' EXIT
  # One descriptor per connection held, and thousands are held at once (the scale row
  # starts its server with a login session's limit instead).
  ulimit -n "$(ulimit -Hn)"
  local hard
  hard=$(ulimit -Hn)

  if [ "${BENCH_GOOGLE:-1}" != 0 ]; then
    for b in "$build"/bench/bench_*; do
      [ -x "$b" ] || continue
      echo "== $(basename "$b")"
      "$b" --benchmark_counters_tabular=true
    done
  fi

  : > "$results"
  record() { echo "$*" >> "$results"; }
  meta() { local key=$1; shift; echo "meta $key $*" >> "$results"; }

  wait_port() {
    for _ in $(seq 1 400); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
      sleep 0.05
    done
    return 1
  }
  status() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }
  # Whether process $1 itself listens on TCP port $2: on a shared machine another program
  # may take a free port between the look-up and the server's bind, and then it answers
  # there while the server has ended.
  listens_itself() {
    local inode
    for inode in $(awk -v port=":$(printf '%04X' "$2")" '$4 == "0A" && substr($2, length($2) - 4) == port { print $10 }' \
      /proc/net/tcp /proc/net/tcp6 2>/dev/null); do
      if ls -l "/proc/$1/fd" 2>/dev/null | grep -q "socket:\[$inode\]"; then return 0; fi
    done
    return 1
  }
  # Waits until process $1 listens on port $2; false once it has ended or after 20 s.
  wait_listening() {
    for _ in $(seq 1 400); do
      kill -0 "$1" 2>/dev/null || return 1
      if listens_itself "$1" "$2"; then return 0; fi
      sleep 0.05
    done
    return 1
  }
  now_us() { echo "${EPOCHREALTIME/./}"; }

  # The real program, headless, with a store and desktop folders of its own; $1 the build
  # folder, $2 the port, then a command that runs it (prlimit, or nothing).
  start_zemserver() {
    local from=$1 port=$2 home="$scratch/zemserver-$2"
    shift 2
    mkdir -p "$home"
    ZEMSERVER_REGISTRY="$home/registry.db" "$build/zemreg" add ZEMSERVER /v PORT_ID /d "$port" /f >/dev/null
    env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM \
      ZEMSERVER_REGISTRY="$home/registry.db" XDG_CONFIG_HOME="$home" XDG_DATA_HOME="$home" \
      XDG_RUNTIME_DIR="$home" "$@" "$from/zemserver" 2>"$home/stderr" &
  }
  # Starts server $1 (a name below) on a free port with launcher words after it, on another
  # one when the port was taken meanwhile; sets started_pid and started_port.
  start_named() {
    local name=$1 attempt
    shift
    for attempt in 1 2 3; do
      start_on_free_port "$name" "$@"
      if wait_listening "$started_pid" "$started_port"; then return 0; fi
      kill "$started_pid" 2>/dev/null || true
      wait "$started_pid" 2>/dev/null || true
    done
    echo "$name does not listen" >&2
    exit 1
  }
  start_on_free_port() {
    local name=$1
    shift
    started_port=$("$load" freeport)
    case $name in
      zemserver) start_zemserver "$build" "$started_port" "$@" ;;
      zemserver-before) start_zemserver "$before" "$started_port" "$@" ;;
      floor) "$@" "$build/bench/zemfloor" "$started_port" & ;;
      floor-join) "$@" "$build/bench/zemfloor" "$started_port" join & ;;
      reuse) "$@" "$build/bench/zemfloor" "$started_port" reuse & ;;
      epoll) "$@" "$build/bench/zemfloor" "$started_port" epoll & ;;
      accepting) "$@" "$build/bench/zemfloor" "$started_port" accepting & ;;
      reuseport) "$@" "$build/bench/zemfloor" "$started_port" reuseport & ;;
      socat) "$@" socat -u "TCP-LISTEN:$started_port,bind=127.0.0.1,reuseaddr,fork,backlog=4096" /dev/null & ;;
    esac
    started_pid=$!
    pids+=("$started_pid")
  }

  declare -A port pid
  local names=() n
  local inetd_note=""
  for n in zemserver ${before:+zemserver-before} floor reuse epoll accepting reuseport socat; do
    start_named "$n"
    names+=("$n")
    port[$n]=$started_port
    pid[$n]=$started_pid
  done
  # The same servers that accept where the work is, a second time on a few cores with the
  # clients beside them, as a machine of that size would run them.
  local pinned_cores=${BENCH_PINNED:-0-5} pinned_names=()
  for n in zemserver ${before:+zemserver-before} accepting reuseport; do
    start_named "$n" taskset -c "$pinned_cores"
    pinned_names+=("$n")
    port[pinned-$n]=$started_port
    pid[pinned-$n]=$started_pid
  done
  # The inetd's built-in discard service lives on port 9, which takes root.
  if [ "$(id -u)" -ne 0 ]; then
    inetd_note="inetd's discard was not measured: port 9 takes root."
  elif (exec 3<>/dev/tcp/127.0.0.1/9) 2>/dev/null; then
    inetd_note="inetd's discard was not measured: port 9 was taken."
  else
    printf '127.0.0.1:discard\tstream\ttcp\tnowait.100000000\troot\tinternal\n' > "$scratch/inetd.conf"
    /usr/sbin/inetd -i -q 4096 -R 100000000 "$scratch/inetd.conf" &
    names+=(inetd-discard)
    port[inetd-discard]=9
    pid[inetd-discard]=$!
    pids+=("$!")
    wait_port 9 || { echo "inetd does not listen" >&2; exit 1; }
  fi

  meta date "$(date -u +%Y-%m-%d)"
  meta cores "$(nproc)"
  meta cpu "$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
  meta kernel "$(uname -r)"
  meta runs "$runs"
  meta seconds "$seconds"
  meta servers "${names[*]}"
  meta pinned_servers "${pinned_names[*]}"
  meta pinned_cores "$pinned_cores"
  meta inetd_note "$inetd_note"
  meta load_before "$(cut -d' ' -f1-3 /proc/loadavg)"
  meta hard_nofile "$hard"
  for k in net.core.somaxconn kernel.pid_max kernel.threads-max vm.max_map_count; do
    meta "$k" "$(sysctl -n "$k")"
  done
  meta tasks_before "$(ps -eLf --no-headers | wc -l)"
  local started
  started=$(date +%s)

  # The sinks that the throughput rows compare: what a user would pick, and the least.
  local throughput_names=() c w
  for n in "${names[@]}"; do
    case $n in reuse | epoll | accepting | reuseport) ;; *) throughput_names+=("$n") ;; esac
  done
  echo "== throughput, CPU per GB and connections per second, ${seconds}s per figure, $runs runs"
  for run in $(seq 1 "$runs"); do
    for c in 1 2 4 8 16; do
      for n in "${throughput_names[@]}"; do
        read -r mbps _ cpu _ < <("$load" throughput "${port[$n]}" "$c" "$seconds" "${pid[$n]}" 65536)
        record throughput "$n" "$c" "$mbps"
        record cpu "$n" "$c" "$cpu"
      done
    done
    for c in 1 8; do
      for n in "${throughput_names[@]}"; do
        read -r mbps _ cpu _ < <("$load" throughput "${port[$n]}" "$c" "$seconds" "${pid[$n]}" 1048576)
        record throughput-1m "$n" "$c" "$mbps"
        record cpu-1m "$n" "$c" "$cpu"
      done
    done
    for c in 1 4 16 64; do
      for n in "${names[@]}"; do
        read -r rate _ slow _ failed _ < <("$load" rate "${port[$n]}" "$c" "$seconds")
        record rate "$n" "$c" "$rate"
        record slow "$n" "$c" "$slow"
        record failed "$n" "$c" "$failed"
      done
    done
    for c in 16 64; do
      for n in "${pinned_names[@]}"; do
        read -r rate _ slow _ failed _ < <(taskset -c "$pinned_cores" "$load" rate "${port[pinned-$n]}" "$c" "$seconds")
        record pinned-rate "$n" "$c" "$rate"
        record pinned-slow "$n" "$c" "$slow"
        record pinned-failed "$n" "$c" "$failed"
      done
    done
    echo "run $run of $runs done"
  done
  for n in "${names[@]}"; do kill "${pid[$n]}" 2>/dev/null || true; wait "${pid[$n]}" 2>/dev/null || true; done
  for n in "${pinned_names[@]}"; do kill "${pid[pinned-$n]}" 2>/dev/null || true; wait "${pid[pinned-$n]}" 2>/dev/null || true; done

  # Holds $3 idle connections on server $1 started through launcher words $4...; records
  # under figure prefix $2: connections served, close time (SIGTERM to exit), resident
  # memory per connection over the server's own, threads while held.
  hold_and_close() {
    local name=$1 prefix=$2 held=$3
    shift 3
    start_named "$name" "$@"
    local server=$started_pid p=$started_port idle connected served rss threads t0 t1 holder
    idle=$(status "$server" VmRSS)
    "$load" hold "$p" "$held" 600 > "$scratch/hold.out" &
    holder=$!
    pids+=("$holder")
    # The first line comes once every connection stands and the server has read each, or
    # once the hold's set-up budget is spent.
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
    record "${prefix}close" "$name" "$held" "$(( (t1 - t0) / 1000 ))"
    record "${prefix}memory" "$name" "$held" "$(awk -v a="$rss" -v b="$idle" -v n="$served" 'BEGIN { printf "%.2f", n ? (a - b) / n : 0 }')"
    record "${prefix}threads" "$name" "$held" "$threads"
    record "${prefix}held" "$name" "$held" "$served"
    [ "$connected" = "$held" ] && [ "$served" = "$((held + 1))" ] || record incomplete "$name" "$held" 1
  }

  echo "== close with idle connections held, $runs runs"
  for run in $(seq 1 "$runs"); do
    for held in 1000 10000; do
      for n in zemserver ${before:+zemserver-before} floor-join; do hold_and_close "$n" "" "$held"; done
    done
    echo "run $run of $runs done"
  done

  # A login session's soft limit of 1,024 under the machine's hard one; the program must
  # raise it itself. The floor holds the same number of connections, whatever it raises to.
  local scale=$((hard - 1000))
  meta scale "$scale"
  echo "== $scale connections from a start with the soft limit at 1,024, $runs runs"
  for run in $(seq 1 "$runs"); do
    for n in zemserver floor-join; do hold_and_close "$n" scale- "$scale" prlimit "--nofile=1024:$hard"; done
    # The earlier program holds what its limit gives it, once: its hold waits out its
    # whole set-up budget.
    if [ -n "$before" ] && [ "$run" = 1 ]; then hold_and_close zemserver-before scale- "$scale" prlimit "--nofile=1024:$hard"; fi
    echo "run $run of $runs done"
  done
  meta load_after "$(cut -d' ' -f1-3 /proc/loadavg)"
  meta elapsed "$(( $(date +%s) - started ))"
}

# --- Reporting -----------------------------------------------------------------------------

report() {
  local results=$1
  meta() { awk -v k="$1" '$1 == "meta" && $2 == k { $1 = ""; $2 = ""; sub(/^  /, ""); print; exit }' "$results"; }
  # "median min max" of one figure of one server.
  stat() {
    awk -v f="$1" -v s="$2" -v k="$3" '$1 == f && $2 == s && $3 == k { print $4 }' "$results" | sort -g |
      awk '{ v[NR] = $1 } END { if (NR == 0) { print "- - -"; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'
  }
  median() { stat "$@" | cut -d' ' -f1; }
  total() { awk -v f="$1" -v s="$2" -v k="$3" '$1 == f && $2 == s && $3 == k { t += $4; n++ } END { print n ? t : "-" }' "$results"; }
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
  has() { grep -q "^$1 $2 " "$results"; }

  local runs seconds scale hard names z=zemserver n c
  runs=$(meta runs); seconds=$(meta seconds); scale=$(meta scale); hard=$(meta hard_nofile)
  read -r -a names <<<"$(meta servers)"
  local pinned_names=() pinned_cores
  read -r -a pinned_names <<<"$(meta pinned_servers)"
  pinned_cores=$(meta pinned_cores)
  local throughput_names=()
  for n in "${names[@]}"; do case $n in reuse | epoll | accepting | reuseport) ;; *) throughput_names+=("$n") ;; esac; done

  local r_close1 r_close10 r_linear r_rate4 r_rate16 r_rate64 slow_burst r_cpu1 r_cpu8 r_gb1 r_gb8 mem10 \
    held_scale mem_scale r_close_scale
  r_close1=$(ratio "$(median close $z 1000)" "$(median close floor-join 1000)")
  r_close10=$(ratio "$(median close $z 10000)" "$(median close floor-join 10000)")
  r_linear=$(ratio "$(median close $z 10000)" "$(median close $z 1000)")
  r_rate4=$(ratio "$(median rate $z 4)" "$(median rate floor 4)")
  r_rate16=$(ratio "$(median rate $z 16)" "$(median rate reuse 16)")
  r_rate64=$(ratio "$(median rate $z 64)" "$(median rate reuse 64)")
  slow_burst=$(awk -v s="$z" '($1 == "slow" || $1 == "pinned-slow") && $2 == s && ($3 == 16 || $3 == 64) { t += $4 } END { print t + 0 }' "$results")
  local r_acc16 r_acc64 r_pin16 r_pin64
  r_acc16=$(ratio "$(median rate $z 16)" "$(median rate accepting 16)")
  r_acc64=$(ratio "$(median rate $z 64)" "$(median rate accepting 64)")
  r_pin16=$(ratio "$(median pinned-rate $z 16)" "$(median pinned-rate accepting 16)")
  r_pin64=$(ratio "$(median pinned-rate $z 64)" "$(median pinned-rate accepting 64)")
  r_cpu1=$(ratio "$(median cpu-1m $z 1)" "$(median cpu-1m floor 1)")
  r_cpu8=$(ratio "$(median cpu-1m $z 8)" "$(median cpu-1m floor 8)")
  r_gb1=$(ratio "$(median throughput-1m $z 1)" "$(median throughput-1m floor 1)")
  r_gb8=$(ratio "$(median throughput-1m $z 8)" "$(median throughput-1m floor 8)")
  mem10=$(median memory $z 10000)
  held_scale=$(median scale-held $z "$scale")
  mem_scale=$(median scale-memory $z "$scale")
  r_close_scale=$(ratio "$(median scale-close $z "$scale")" "$(median scale-close floor-join "$scale")")

  mkdir -p "$docs"
  local plotdata="$docs/benchmarks.dat" ratedata="$docs/benchmarks-rate.dat"
  {
    echo "# connections, then per server (${throughput_names[*]}): median MB/s, median CPU s/GB (64 KiB writes)"
    for c in 1 2 4 8 16; do
      line="$c"
      for n in "${throughput_names[@]}"; do line="$line $(median throughput "$n" "$c") $(median cpu "$n" "$c")"; done
      echo "$line"
    done
  } > "$plotdata"
  {
    echo "# client threads, then per server (${names[*]}): median connections per second"
    for c in 1 4 16 64; do
      line="$c"
      for n in "${names[@]}"; do line="$line $(median rate "$n" "$c")"; done
      echo "$line"
    done
  } > "$ratedata"
  # One plot line per server of data file $1, column $2 + $3 * (the server's place).
  plot_column() {
    local file=$1 first=$2 step=$3 plot="plot" i=0
    shift 3
    for n in "$@"; do
      plot="$plot '$file' using 1:$((first + step * i)) with linespoints lw 2 title '$n',"
      i=$((i + 1))
    done
    echo "${plot%,}"
  }
  {
    echo "set terminal pngcairo size 900,1000 font 'DejaVu Sans,10'"
    echo "set output '$docs/benchmarks.png'"
    echo "set multiplot layout 3,1 title 'TCP sinks on loopback, $(meta cores) cores (medians of $runs runs)'"
    echo "set logscale x 2; set grid; set key outside right"
    echo "set xrange [0.85:19]; set xtics (1, 2, 4, 8, 16)"
    echo "set ylabel 'MB/s absorbed'; set yrange [0:*]"
    plot_column "$plotdata" 2 2 "${throughput_names[@]}"
    echo "set ylabel 'CPU seconds per GB'; set xlabel 'connections sending 64 KiB writes'"
    plot_column "$plotdata" 3 2 "${throughput_names[@]}"
    echo "set xrange [0.8:80]; set xtics (1, 4, 16, 64)"
    echo "set ylabel 'connections per second'; set xlabel 'client threads in a closed loop'"
    plot_column "$ratedata" 2 1 "${names[@]}"
    echo "unset multiplot"
  } | gnuplot

  local inetd_note
  inetd_note=$(meta inetd_note)
  {
    echo "# Benchmarks"
    echo
    echo "Written by \`make bench\` ($(meta date), $(meta elapsed) s of measuring) from the figures in"
    echo "[benchmarks.results](benchmarks.results) (\`scripts/bench.sh --report\` writes this page again from"
    echo "them). Machine: $(meta cores) cores, $(meta cpu), Linux $(meta kernel). The machine is shared:"
    echo "load average (1, 5, 15 min) $(meta load_before) before, $(meta load_after) after, and other"
    echo "work shows as spread between runs, so the targets are ratios within this one run. Every figure"
    echo "is the median of $runs runs with its min-max; the servers take turns run by run."
    echo "The tagged-text reader's figures are in [benchmarks-tagparser.md](benchmarks-tagparser.md), and the"
    echo "profiles that show where the program's time goes in [benchmarks-profiles.md](benchmarks-profiles.md)."
    echo "The Windows program's figures under Wine (Wine's, not Windows') are in [benchmarks-windows.md](benchmarks-windows.md)."
    echo
    echo "Servers, all on loopback with a backlog of the system's maximum (SOMAXCONN, $(meta net.core.somaxconn) here):"
    echo
    echo "- **zemserver**: the real \`zemserver\`, headless, with a scratch store (\`ZEMSERVER_REGISTRY\`)."
    if [[ " ${names[*]} " == *" zemserver-before "* ]]; then
      echo "- **zemserver-before**: the program as it was before this round (\`BENCH_BEFORE\`: the listener"
      echo "  accepting every connection and handing it to a parked thread), measured in the same runs."
    fi
    echo "- **floor**: \`bench/floorsink.c\`, the naive thread-per-connection sink: one detached thread per"
    echo "  connection with a 256 KiB stack, receives of at most 64 KiB with \`MSG_TRUNC\`. For the close"
    echo "  figures it runs in its \`join\` mode (**floor-join**): on SIGTERM it shuts every connection down,"
    echo "  joins every thread and exits."
    echo "- **reuse**: the same sink whose ended threads park (at most 256) and are handed the next"
    echo "  accepted connection."
    echo "- **epoll**: the same sink on one thread waiting in epoll, the limit without threads."
    echo "- **accepting**: the same sink as 128 threads, each blocking in \`accept()\` on the one listening"
    echo "  socket and serving what it accepted itself, then accepting again: no hand-off between threads."
    echo "- **reuseport**: the same sink as 6 threads, each with a listener of its own on the port"
    echo "  (\`SO_REUSEPORT\`) and an epoll loop: the kernel spreads the connections' cost over the cores."
    echo "- **inetd-discard**: openbsd-inetd's built-in discard on 127.0.0.1:9, with a configuration file of"
    echo "  its own: \`inetd -i -q 4096 -R 100000000 inetd.conf\`, one process per connection.${inetd_note:+ $inetd_note}"
    echo "- **socat**: \`socat -u TCP-LISTEN:PORT,bind=127.0.0.1,reuseaddr,fork,backlog=4096 /dev/null\`."
    echo
    echo "## Targets"
    echo
    echo "| figure | measured | target | |"
    echo "|---|---:|---|---|"
    echo "| connects slower than 0.5 s, 16 and 64 client threads, all runs, pinned ones included | $slow_burst | 0 | $(verdict "$slow_burst" "<=" 0) |"
    echo "| connections per second, 16 client threads, of the accepting-threads sink's | $r_acc16 | at least 0.9 | $(verdict "$r_acc16" ">=" 0.9) |"
    echo "| connections per second, 64 client threads, of the accepting-threads sink's | $r_acc64 | at least 0.9 | $(verdict "$r_acc64" ">=" 0.9) |"
    echo "| the same on cores $pinned_cores with the clients beside, 16 client threads | $r_pin16 | at least 0.9 | $(verdict "$r_pin16" ">=" 0.9) |"
    echo "| the same on cores $pinned_cores with the clients beside, 64 client threads | $r_pin64 | at least 0.9 | $(verdict "$r_pin64" ">=" 0.9) |"
    echo "| connections per second, 4 client threads, of the floor's | $r_rate4 | at least 0.95 | $(verdict "$r_rate4" ">=" 0.95) |"
    echo "| connections per second, 16 client threads, of the reusing sink's | $r_rate16 | at least 0.9 | $(verdict "$r_rate16" ">=" 0.9) |"
    echo "| connections per second, 64 client threads, of the reusing sink's | $r_rate64 | at least 0.9 | $(verdict "$r_rate64" ">=" 0.9) |"
    echo "| CPU per GB, 1 connection, 1 MiB writes, of the floor's | $r_cpu1 | at most 1.3 | $(verdict "$r_cpu1" "<=" 1.3) |"
    echo "| CPU per GB, 8 connections, 1 MiB writes, of the floor's | $r_cpu8 | at most 1.3 | $(verdict "$r_cpu8" "<=" 1.3) |"
    echo "| GB/s, 1 connection, 1 MiB writes, of the floor's | $r_gb1 | at least 0.9 | $(verdict "$r_gb1" ">=" 0.9) |"
    echo "| GB/s, 8 connections, 1 MiB writes, of the floor's | $r_gb8 | at least 0.9 | $(verdict "$r_gb8" ">=" 0.9) |"
    echo "| idle connections held, started with a soft limit of 1,024 (hard $hard) | $held_scale | at least $scale | $(verdict "$held_scale" ">=" "$scale") |"
    echo "| resident memory per connection at $scale, KiB | $mem_scale | at most 9 | $(verdict "$mem_scale" "<=" 9) |"
    echo "| close at $scale, of the floor's holding the same | $r_close_scale | at most 1.5 | $(verdict "$r_close_scale" "<=" 1.5) |"
    echo "| close, 1,000 idle connections, of the floor's | $r_close1 | at most 0.85 | $(verdict "$r_close1" "<=" 0.85) |"
    echo "| close, 10,000 idle connections, of the floor's | $r_close10 | at most 0.85 | $(verdict "$r_close10" "<=" 0.85) |"
    echo "| close, t(10,000) / t(1,000) | $r_linear | at most 12 | $(verdict "$r_linear" "<=" 12) |"
    echo "| resident memory per idle connection at 10,000, KiB | $mem10 | at most 9.5 | $(verdict "$mem10" "<=" 9.5) |"
    echo
    if [[ " ${names[*]} " == *" zemserver-before "* ]]; then
      echo "## Against the program before"
      echo
      echo "Each figure's median for zemserver over zemserver-before's in the same runs; for the figures"
      echo "where less is better (CPU, close, memory) the ratio is before over now, so that on every row"
      echo "1.00 is the same and more is better."
      echo
      echo "| figure | now | before | better by |"
      echo "|---|---:|---:|---:|"
      local f k now was
      for row in "rate 1" "rate 4" "rate 16" "rate 64" "pinned-rate 16" "pinned-rate 64" "throughput 1" "throughput 8" \
        "throughput 16" "throughput-1m 1" "throughput-1m 8" "-cpu-1m 1" "-cpu-1m 8" "-close 1000" "-close 10000" \
        "-memory 10000" "scale-held $scale" "-scale-close $scale"; do
        read -r f k <<<"$row"
        has "${f#-}" zemserver-before || continue
        now=$(median "${f#-}" $z "$k"); was=$(median "${f#-}" zemserver-before "$k")
        if [ "${f:0:1}" = - ]; then
          echo "| ${f#-} $k | $now | $was | $(ratio "$was" "$now") |"
        else
          echo "| $f $k | $now | $was | $(ratio "$now" "$was") |"
        fi
      done
      echo
    fi
    echo "## Connections per second"
    echo
    echo "\`zemload rate PORT N $seconds\`: N client threads in a closed loop, each connecting, half-closing,"
    echo "waiting for the server's close and closing, from source addresses rotated over 4,064"
    echo "addresses 127.20.x.y (\`IP_BIND_ADDRESS_NO_PORT\`): every connection leaves a TIME_WAIT entry on"
    echo "the client's side, and one source address has only about 28,000 ephemeral ports. A connect"
    echo "slower than 0.5 s is counted as slow: the kernel dropped its SYN, because the listen queue"
    echo "was full, and retried a second later. Slow and failed connects are totals over all runs."
    echo
    echo "| server | client threads | connections/s | of the floor's | of the reusing sink's | of the accepting-threads sink's | slow connects | failed |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|"
    for n in "${names[@]}"; do
      for c in 1 4 16 64; do
        echo "| $n | $c | $(cell rate "$n" "$c" 0) | $(ratio "$(median rate "$n" "$c")" "$(median rate floor "$c")") | $(ratio "$(median rate "$n" "$c")" "$(median rate reuse "$c")") | $(ratio "$(median rate "$n" "$c")" "$(median rate accepting "$c")") | $(total slow "$n" "$c") | $(total failed "$n" "$c") |"
      done
    done
    if [ "${#pinned_names[@]}" -gt 0 ]; then
      echo
      echo "The servers that accept where the work is, again on cores $pinned_cores (\`taskset\`), the clients on"
      echo "the same cores:"
      echo
      echo "| server | client threads | connections/s | of the accepting-threads sink's | slow connects | failed |"
      echo "|---|---:|---:|---:|---:|---:|"
      for n in "${pinned_names[@]}"; do
        for c in 16 64; do
          echo "| $n | $c | $(cell pinned-rate "$n" "$c" 0) | $(ratio "$(median pinned-rate "$n" "$c")" "$(median pinned-rate accepting "$c")") | $(total pinned-slow "$n" "$c") | $(total pinned-failed "$n" "$c") |"
        done
      done
    fi
    echo
    echo "## Throughput and CPU per GB"
    echo
    echo "\`zemload throughput PORT N $seconds PID WRITE\`: N connections sending writes of WRITE bytes as"
    echo "fast as they can. CPU is the server process's user and system time from \`/proc/PID/stat\`, its"
    echo "reaped children's included (inetd and socat fork one per connection), per 10^9 bytes absorbed."
    echo
    echo "Which figures show the server: with one connection, at any write size, the client's copy into"
    echo "the kernel sets the pace, not the server, which is why the quick sinks absorb about the same"
    echo "MB/s there (zemserver $(ratio "$(median throughput-1m $z 1)" "$(median throughput-1m inetd-discard 1)")x inetd's with 1 MiB writes in this run). What the server itself"
    echo "costs shows in its CPU seconds per GB at every count, and in MB/s only from several connections"
    echo "on (8 connections: $(ratio "$(median throughput $z 8)" "$(median throughput inetd-discard 8)")x inetd's with 64 KiB writes), where the client no longer holds"
    echo "every sink back the same way."
    echo
    echo "![throughput, CPU per GB and connections per second](benchmarks.png)"
    echo
    echo "| server | connections | MB/s, 64 KiB writes | CPU s/GB | MB/s, 1 MiB writes | CPU s/GB |"
    echo "|---|---:|---:|---:|---:|---:|"
    for n in "${throughput_names[@]}"; do
      for c in 1 2 4 8 16; do
        if [ "$c" = 1 ] || [ "$c" = 8 ]; then
          big="$(cell throughput-1m "$n" "$c" 0) | $(cell cpu-1m "$n" "$c" 3)"
        else
          big="| "
        fi
        echo "| $n | $c | $(cell throughput "$n" "$c" 0) | $(cell cpu "$n" "$c" 3) | $big |"
      done
    done
    echo
    echo "## Closing with idle connections open"
    echo
    echo "Milliseconds from SIGTERM to the process's exit, with the connections made by"
    echo "\`zemload hold\` and every one of them served first; resident memory (VmRSS) per connection"
    echo "held, over the server's own before any connection; threads while they are held."
    echo
    echo "| server | close, 1,000 | close, 10,000 | KiB per connection at 10,000 | threads at 10,000 |"
    echo "|---|---:|---:|---:|---:|"
    for n in zemserver zemserver-before floor-join; do
      has close "$n" || continue
      echo "| $n | $(cell close $n 1000 0) | $(cell close $n 10000 0) | $(cell memory $n 10000 2) | $(median threads $n 10000) |"
    done
    echo
    echo "## Many connections from a login shell's start"
    echo
    echo "Each server started under \`prlimit --nofile=1024:$hard\`, the soft limit a login session"
    echo "gives a program under this machine's hard limit, then \`zemload hold PORT $scale\` (the hard"
    echo "limit less 1,000); the floor raises its soft limit itself, as zemserver now does at start."
    echo
    echo "| server | connections held | KiB per connection | threads | close, ms |"
    echo "|---|---:|---:|---:|---:|"
    for n in zemserver zemserver-before floor-join; do
      has scale-held "$n" || continue
      echo "| $n | $(cell scale-held "$n" "$scale" 0) | $(cell scale-memory "$n" "$scale" 2) | $(median scale-threads "$n" "$scale") | $(cell scale-close "$n" "$scale" 0) |"
    done
    echo
    echo "Past the descriptors, a thread-per-connection server meets the kernel's thread ceilings"
    echo "(this machine: kernel.pid_max $(meta kernel.pid_max), shared by every process of the machine, which"
    echo "ran $(meta tasks_before) tasks before the run; kernel.threads-max $(meta kernel.threads-max); vm.max_map_count"
    echo "$(meta vm.max_map_count) per process, at about 2 maps per thread). pid_max comes first: at about 32,000"
    echo "threads less what the rest of the machine runs, where the map count would allow about 32,000"
    echo "threads on its own and threads-max far more. When no more threads can be had, the held"
    echo "connections are served on, and a new one waits in the listen queue until a thread that"
    echo "accepts is free (on Windows, where the listener hands connections over, it is closed at once)."
    if grep -q '^incomplete' "$results"; then
      echo
      echo "Some runs did not get every connection made and served (server, connections, runs):"
      echo "$(grep '^incomplete' "$results" | sort | uniq -c | awk '{ printf "%s %s x%s; ", $3, $4, $1 }')"
    fi
    echo
    echo "## Commands"
    echo
    echo '```'
    echo "make bench    # BENCH_RUNS=$runs BENCH_SECONDS=$seconds"
    echo "zemload throughput PORT {1,2,4,8,16} $seconds PID 65536   # and {1,8} with 1048576"
    echo "zemload rate PORT {1,4,16,64} $seconds"
    echo "taskset -c $pinned_cores zemload rate PORT {16,64} $seconds   # servers started under taskset -c $pinned_cores too"
    echo "zemload hold PORT {1000,10000} 600; kill -TERM SERVER   # zemserver and zemfloor PORT join"
    echo "prlimit --nofile=1024:$hard zemserver; zemload hold PORT $scale 600; kill -TERM SERVER"
    echo '```'
  } > "$docs/benchmarks.md"
  cat "$docs/benchmarks.md"
}

if [ "${1:-}" = "--report" ]; then
  report "${2:?usage: scripts/bench.sh --report RESULTS}"
else
  mkdir -p "$docs"
  measure "${1:-build}" "$docs/benchmarks.results"
  report "$docs/benchmarks.results"
fi
