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
