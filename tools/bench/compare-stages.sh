#!/usr/bin/env bash
# Compares the benchmark command's stage times (telvane-bench, the window
# path on Qt's offscreen platform) with the same work done without windows
# (stage_bench), in one interleaved series: each round runs one batch of
# telvane-bench and then one pass of stage_bench, so that whatever else the
# machine does at that moment falls on both.  Prints per stage the median,
# minimum and maximum of the command's times over all rounds, the median of
# the windowless work and their ratio, and the spread of the command's total.
#
#   compare-stages.sh [BUILD] [ROUNDS] [RUNS_PER_ROUND]
#     BUILD           build folder (default build); the two programs are built first
#     ROUNDS          interleaved rounds (default 10)
#     RUNS_PER_ROUND  reported telvane-bench runs per round (default 1); each
#                     batch first makes one unreported warm-up run
#   TELVANE_BENCH=path STAGE_BENCH=path   use these programs instead (e.g. to
#                     compare two builds); nothing is built then
#
#   compare-stages.sh --first-run [BUILD] [PROCESSES] [RUNS] [-- OPTIONS...]
#     The first run of a fresh process against the later runs of the same
#     process: PROCESSES (default 10) fresh telvane-bench processes one after
#     another, each making RUNS (default 10) reported runs and no warm-up run;
#     prints per stage the median over the processes of the first run's time,
#     of the median of runs 2..RUNS, and of their ratio (with its minimum and
#     maximum).  OPTIONS go to telvane-bench (e.g. --frame 500x500).
set -euo pipefail
if [[ "${1:-}" == "--first-run" ]]; then
  shift
  build=${1:-build}
  processes=${2:-10}
  runs=${3:-10}
  shift $(($# < 3 ? $# : 3))
  [[ "${1:-}" == "--" ]] && shift
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  [[ -n "${TELVANE_BENCH:-}" ]] || cmake --build "$build" --target telvane-bench >/dev/null
  prog=$(realpath "${TELVANE_BENCH:-$build/app/telvane-bench}")
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  for ((i = 0; i < processes; ++i)); do
    (cd "$out" && "$prog" --warmup 0 --runs "$runs" --json "$@" >"$out/proc-$i.json")
  done
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  exec /usr/bin/python3 - "$out" "$processes" <<'PY'
import json, statistics, sys
folder, processes = sys.argv[1], int(sys.argv[2])
keys = ["memory_allocation", "file_access", "image_display", "composite", "convolution", "total"]
first, later, ratio = ({k: [] for k in keys} for _ in range(3))
for i in range(processes):
    runs = json.load(open(f"{folder}/proc-{i}.json"))["runs"]
    for k in keys:
        t = [r["times_us"][k] for r in runs]
        m = statistics.median(t[1:])
        first[k].append(t[0])
        later[k].append(m)
        ratio[k].append(t[0] / m if m else float("nan"))
print(f"{processes} fresh processes of {len(runs)} runs: the first run / the median of runs 2..{len(runs)} "
      "of the same process (ms; medians over the processes)")
print(f"{'stage':18} {'first':>8} {'later':>8} {'ratio':>6} {'min':>6} {'max':>6}")
for k in keys:
    print(f"{k:18} {statistics.median(first[k]) / 1000:8.2f} {statistics.median(later[k]) / 1000:8.2f} "
          f"{statistics.median(ratio[k]):6.3f} {min(ratio[k]):6.3f} {max(ratio[k]):6.3f}")
PY
fi
build=${1:-build}
rounds=${2:-10}
per_round=${3:-1}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if [[ -z "${TELVANE_BENCH:-}" || -z "${STAGE_BENCH:-}" ]]; then
  cmake --build "$build" --target telvane-bench stage_bench >/dev/null
fi
command_prog=$(realpath "${TELVANE_BENCH:-$build/app/telvane-bench}")
pure_prog=$(realpath "${STAGE_BENCH:-$build/tools/bench/stage_bench}")

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
for ((i = 0; i < rounds; ++i)); do
  # telvane-bench makes its scratch folder in the working directory.
  (cd "$out" && "$command_prog" --warmup 1 --runs "$per_round" --json >"$out/run-$i.json")
  "$pure_prog" --benchmark_repetitions=1 --benchmark_format=json >"$out/stage-$i.json" 2>/dev/null
  echo "round $((i + 1)) of $rounds done" >&2
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

/usr/bin/python3 - "$out" "$rounds" <<'PY'
import json, statistics, sys
folder, rounds = sys.argv[1], int(sys.argv[2])
keys = ["memory_allocation", "file_access", "image_display", "composite", "convolution", "total"]
bms = {"memory_allocation": "BM_StageMemoryAllocation", "file_access": "BM_StageFileAccess",
       "image_display": "BM_StageImageDisplayPixels", "composite": "BM_StageComposite",
       "convolution": "BM_StageConvolution", "total": "BM_RunWithoutWindows"}
cmd = {k: [] for k in keys}
pure = {k: [] for k in bms}
for i in range(rounds):
    for r in json.load(open(f"{folder}/run-{i}.json"))["runs"]:
        for k in keys:
            # Microseconds where the runner gives them, whole ticks otherwise.
            cmd[k].append(r["times_us"][k] / 1000 if "times_us" in r else r["times_s"][k] * 1000)
    for b in json.load(open(f"{folder}/stage-{i}.json"))["benchmarks"]:
        for k, name in bms.items():
            if b["name"] == name:
                pure[k].append(b["real_time"])
print(f"{len(cmd['total'])} telvane-bench runs in {rounds} rounds, interleaved with {rounds} passes of stage_bench (ms)")
# The median and the mean of the command's stage times, each against the
# windowless work.
print(f"{'stage':18} {'median':>8} {'min':>8} {'max':>8} {'mean':>8} {'pure':>8} {'ratio':>6} {'mean/pure':>9}")
pure_med = {k: statistics.median(v) for k, v in pure.items() if v}
for k in keys[:-1]:
    v = cmd[k]
    p = pure_med.get(k)
    ratio = f"{statistics.median(v) / p:6.2f}" if p else "     -"
    mratio = f"{statistics.mean(v) / p:9.2f}" if p else "        -"
    print(f"{k:18} {statistics.median(v):8.1f} {min(v):8.1f} {max(v):8.1f} {statistics.mean(v):8.1f} {p or 0:8.1f} "
          f"{ratio} {mratio}")
v = cmd["total"]
p = pure_med.get("total")
if p is None:
    # An older stage_bench without the whole run: the pure stages plus the
    # command's own work between its stages.
    rest = statistics.median([t - sum(cmd[k][j] for k in keys[:-1]) for j, t in enumerate(v)])
    p = sum(pure_med.values()) + rest
print(f"{'total':18} {statistics.median(v):8.1f} {min(v):8.1f} {max(v):8.1f} {statistics.mean(v):8.1f} {p:8.1f} "
      f"{statistics.median(v) / p:6.2f} {statistics.mean(v) / p:9.2f}")
print(f"spread of the total (max - min) / median: {(max(v) - min(v)) / statistics.median(v) * 100:.1f} %")
PY
