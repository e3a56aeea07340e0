#!/usr/bin/env bash
# Runs the product's real-time benchmark on one pinned core with repetitions and prints, per row of
# the targets, the worst flavour and variant (best and median of the repetitions), the cost of
# 32-sample blocks against 512-sample ones and the cost of the plain chain at 192 kHz against 48 kHz;
# then SPRING's longest tank in host blocks of 1 to 512 samples, the product's preparation times and
# heap, and the first preparation of both plug-ins at the highest rates and the longest announced
# blocks, each in a process of its own.
#
#   bash scripts/bench_summary.sh [repetitions] [filter]
#
# QUORLER_BUILD_DIR chooses the build folder (default build/), QUORLER_BENCH_CORE the core (default 2).
# The filter narrows the rows (a regular expression over the benchmark names, e.g.
# 'os:0/block:512'); the figures are only as quiet as the machine. The repetitions of all rows run in
# one shuffled order, so that a change in the machine's load falls on every row alike instead of on
# the rows that happen to run while it lasts: the ratios compare rows measured over the same span.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${QUORLER_BUILD_DIR:-$ROOT/build}"
CORE="${QUORLER_BENCH_CORE:-2}"
REPETITIONS="${1:-5}"
FILTER="${2:-}"
BENCH="$BUILD_DIR/bench/quorler_bench"
[ -x "$BENCH" ] || { echo "no benchmark at $BENCH: build the quorler_bench target first" >&2; exit 1; }

OUT="$(mktemp -d "${TMPDIR:-/tmp}/quorler-bench-XXXXXX")"
trap 'rm -rf "$OUT"' EXIT

taskset -c "$CORE" "$BENCH" --benchmark_filter="realTimeFactor/.*${FILTER}" \
  --benchmark_repetitions="$REPETITIONS" --benchmark_enable_random_interleaving=true --benchmark_out="$OUT/bench.json" --benchmark_out_format=json \
  > "$OUT/console.txt" 2>&1 || { cat "$OUT/console.txt" >&2; exit 1; }
[ -s "$OUT/bench.json" ] || { echo "no real-time benchmark matches '$FILTER'" >&2; exit 1; }

python3 - "$OUT/bench.json" <<'EOF'
import json, re, statistics, sys

flavors = ["Butter", "Honey", "Jam", "Charred"]
oversampling = ["off", "2x", "4x"]

# Real-time factors (seconds of audio per second of processor time) of every repetition, per row.
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    m = re.match(r"realTimeFactor/flavor:(\d+)/extra:(\d+)/os:(\d+)/block:(\d+)/rate:(\d+)", b["run_name"])
    if m:
        runs.setdefault(tuple(int(g) for g in m.groups()), []).append(b["realtime"])

def best(key): return max(runs[key])
def median(key): return statistics.median(runs[key])
def variant(key): return flavors[key[0]] + (" extra" if key[1] else "")

print("Real-time factor of the worst flavour and variant (by median), best (median) of %d repetitions"
      % max((len(v) for v in runs.values()), default=0))
groups = sorted({(k[4], k[3], k[2]) for k in runs}, key=lambda g: (g[0], -g[1], g[2]))
for rate, block, os in groups:
    keys = [k for k in runs if (k[4], k[3], k[2]) == (rate, block, os)]
    worst = min(keys, key=median)
    print("  %3d kHz, oversampling %-3s, block %3d: %6.1fx (%6.1fx), %s; all rows %.1f-%.1fx"
          % (rate // 1000, oversampling[os], block, best(worst), median(worst), variant(worst),
             min(best(k) for k in keys), max(best(k) for k in keys)))

# Cost per second of audio is the inverse of the real-time factor, so a cost ratio is a ratio of
# factors taken the other way round; best against best, the runs least disturbed by the machine.
def ratios(title, pairs, note):
    pairs = [(a, b) for a, b in pairs if a in runs and b in runs]
    if not pairs:
        return
    values = [(best(a) / best(b), a) for a, b in pairs]
    worst = max(values)
    print("%s: %.2fx at worst (%s, oversampling %s), all %.2f-%.2fx%s"
          % (title, worst[0], variant(worst[1]), oversampling[worst[1][2]], min(v for v, _ in values),
             max(v for v, _ in values), note))

ratios("Cost of 32-sample blocks per second of audio against 512-sample ones, 48 kHz",
       [(k, k[:3] + (32, k[4])) for k in runs if k[3] == 512 and k[4] == 48000], "")
ratios("Cost of the plain chain per second of audio at 192 kHz against 48 kHz, block 512",
       [(k, k[:4] + (192000,)) for k in runs if k[2] == 0 and k[3] == 512 and k[4] == 48000],
       " (4 would grow in proportion to the rate)")
EOF

# SPRING alone and the product's preparation, with the same repetitions on the same core.
taskset -c "$CORE" "$BENCH" --benchmark_filter='BM_SpringLongestTankInBlocks|^preparation/|^instanceMemory' \
  --benchmark_repetitions="$REPETITIONS" --benchmark_out="$OUT/other.json" --benchmark_out_format=json \
  > "$OUT/other-console.txt" 2>&1 || { cat "$OUT/other-console.txt" >&2; exit 1; }
python3 - "$OUT/other.json" <<'EOF'
import json, statistics, sys

rows = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration":
        rows.setdefault(b["run_name"], []).append(b)

for name, runs in rows.items():
    if name.startswith("BM_SpringLongestTankInBlocks/"):
        factors = [r["realtime"] for r in runs if "realtime" in r]
        if factors:
            print("SPRING, 48 kHz, 6-second tank, block %5s: %6.1fx (%6.1fx) real time"
                  % (name.split("/")[1], max(factors), statistics.median(factors)))
    elif name.startswith("preparation"):
        unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[runs[0]["time_unit"]]
        cpu = [r["cpuMs"] for r in runs]
        wall = [r["real_time"] * unit for r in runs]
        print("%s (%s): %.1f ms (%.1f ms) of wall clock, %.1f ms (%.1f ms) of processor time"
              % (name, runs[0].get("label", ""), min(wall), statistics.median(wall), min(cpu),
                 statistics.median(cpu)))
    elif name.startswith("instanceMemory"):
        skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations",
                "real_time", "cpu_time", "time_unit", "family_index", "per_family_instance_index"}
        print("%s: %s" % (name, ", ".join("%.1f %s" % (v, k)
                                           for k, v in runs[0].items() if k not in skip)))
EOF

# A first preparation must meet no design an earlier one left in the process: every case and
# repetition runs in a process of its own.
mapfile -t SETTINGS < <("$BENCH" --benchmark_list_tests --benchmark_filter='^preparationAtSettings/' | sed 's|/iterations.*||')
for setting in "${SETTINGS[@]}"; do
  for ((r = 0; r < REPETITIONS; ++r)); do
    taskset -c "$CORE" "$BENCH" --benchmark_filter="^$setting/" --benchmark_out="$OUT/setting-$r.json" \
      --benchmark_out_format=json > "$OUT/setting-console.txt" 2>&1 || { cat "$OUT/setting-console.txt" >&2; exit 1; }
  done
  python3 - "$OUT"/setting-*.json <<'EOF'
import json, statistics, sys

runs = [b for f in sys.argv[1:] for b in json.load(open(f))["benchmarks"] if b.get("run_type") == "iteration"]
unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[runs[0]["time_unit"]]
def median(values): return statistics.median(list(values))
print("first preparation, %s: %.0f ms of wall clock, %.0f ms of processor time, +%.1f MiB of heap, "
      "+%.1f MiB resident (medians of %d processes)"
      % (runs[0].get("label", ""), median(r["real_time"] * unit for r in runs), median(r["cpuMs"] for r in runs),
         median(r["heapMiB"] for r in runs), median(r["residentMiB"] for r in runs), len(runs)))
EOF
  rm -f "$OUT"/setting-*.json
done
