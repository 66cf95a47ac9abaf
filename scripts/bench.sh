#!/usr/bin/env bash
# make bench: the Google benchmarks, then this server beside the TCP sinks a user would
# pick instead, all on loopback, as ratios of what loopback itself carries.
set -euo pipefail
build=${1:-build}
seconds=${BENCH_SECONDS:-2}
load="$build/bench/zemload"
scratch=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done

wait_port() {
  for _ in $(seq 1 200); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  return 1
}

number() { awk '{print $1}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

declare -A one many rate
measure() {
  local name=$1 port=$2
  one[$name]=$("$load" throughput "$port" 1 "$seconds" | number)
  many[$name]=$("$load" throughput "$port" 16 "$seconds" | number)
  rate[$name]=$("$load" connect "$port" 8 "$seconds" | number)
}

echo "== TCP sinks on loopback (${seconds}s per figure)"
ceiling1=$("$load" ceiling 1 "$seconds" | number)
ceiling16=$("$load" ceiling 16 "$seconds" | number)
names=()

port=$("$load" freeport)
ZEMSERVER_REGISTRY="$scratch/registry.db" "$build/bench/zembenchhost" "$port" & pids+=($!)
wait_port "$port" && { measure zemserver "$port"; names+=(zemserver); }

if command -v socat >/dev/null; then
  port=$("$load" freeport)
  socat -u "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" /dev/null & pids+=($!)
  wait_port "$port" && { measure socat "$port"; names+=(socat); }
fi

# The inetd's built-in discard service lives on port 9, which takes root.
if [ -x /usr/sbin/inetd ] && [ "$(id -u)" -eq 0 ] && ! (exec 3<>/dev/tcp/127.0.0.1/9) 2>/dev/null; then
  printf '127.0.0.1:discard\tstream\ttcp\tnowait.1000000\troot\tinternal\n' > "$scratch/inetd.conf"
  /usr/sbin/inetd -d "$scratch/inetd.conf" >/dev/null 2>&1 & pids+=($!)
  wait_port 9 && { measure inetd-discard 9; names+=(inetd-discard); }
fi

printf '%-15s %12s %8s %12s %8s %14s\n' sink "1 conn MB/s" "of max" "16 conn MB/s" "of max" "connections/s"
printf '%-15s %12s %8s %12s %8s %14s\n' loopback "$ceiling1" "1.00" "$ceiling16" "1.00" "-"
for n in "${names[@]}"; do
  printf '%-15s %12s %8s %12s %8s %14s\n' "$n" "${one[$n]}" "$(ratio "${one[$n]}" "$ceiling1")" \
    "${many[$n]}" "$(ratio "${many[$n]}" "$ceiling16")" "${rate[$n]}"
done

# Many connections held at once: what the server's thread-per-connection design costs it
# in resident memory and threads, and whether it still serves every connection and takes
# new ones. The host raises its own descriptor limit, as does the load client.
held=${BENCH_CONNECTIONS:-10000}
status() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }
echo "== $held connections held at once by zembenchhost"
port=$("$load" freeport)
ZEMSERVER_REGISTRY="$scratch/held.db" "$build/bench/zembenchhost" "$port" & host=$!
pids+=("$host")
if wait_port "$port"; then
  idle=$(status "$host" VmRSS)
  "$load" hold "$port" "$held" 1 > "$scratch/held.out" & holder=$!
  # The first line comes once every connection stands and the server has read each one.
  for _ in $(seq 1 600); do
    [ -s "$scratch/held.out" ] && break
    sleep 0.05
  done
  rss=$(status "$host" VmRSS)
  threads=$(status "$host" Threads)
  if wait "$holder"; then verdict=all; else verdict=NOT-all; fi
  read -r _ connected _ served _ new < <(sed -n 1p "$scratch/held.out")
  read -r _ kept < <(sed -n 2p "$scratch/held.out")
  printf '%-10s %8s %8s %6s %11s %11s %11s %8s\n' connected served kept new "idle RSS" "held RSS" "per conn" threads
  printf '%-10s %8s %8s %6s %8s KiB %8s KiB %7s KiB %8s\n' "$connected" "$served" "$kept" "$new" "$idle" "$rss" \
    "$(awk -v a="$rss" -v b="$idle" -v n="$held" 'BEGIN { printf "%.1f", (a - b) / n }')" "$threads"
  echo "($verdict of $held connections and one more made, served and kept)"
fi
kill "$host" 2>/dev/null || true
wait "$host" 2>/dev/null || true
