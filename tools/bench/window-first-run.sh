#!/bin/sh
# The window program's one click against the headless runner's single run,
# each in a fresh process, on the same virtual X display (needs xvfb and
# xdotool): ROUNDS rounds of one `telvane-bench --window` (the click's
# confirmation answered Yes, the result window closed, then the main window)
# and one `telvane-bench --runs 1` on the same display.  Prints the median of
# each stage's figure (the report's milliseconds) and their ratio.
#   tools/bench/window-first-run.sh [BUILD] [ROUNDS]
set -eu
build=${1:-build}
rounds=${2:-10}
program=$(realpath "$build/app/telvane-bench")
display=${TELVANE_DISPLAY:-:98}
out=$(mktemp -d)
xvfb=
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$out"' EXIT INT TERM
. "$(dirname "$0")/../lib/screen.sh"
screen_name=window-first-run
screen_start
mkdir "$out/work"
i=0
while [ "$i" -lt "$rounds" ]; do
    (cd "$out/work" && exec "$program" --window >"$out/window-$i.txt" 2>/dev/null) &
    app=$!
    confirm=$(timeout 30 xdotool search --sync --name '確認' | head -n 1)
    xdotool windowfocus --sync "$confirm" key alt+y
    result=$(timeout 60 xdotool search --sync --name '^Result$' | head -n 1)
    sleep 0.3
    # A click on 閉じる (at 112, 416, 105 x 25): the report is printed as
    # the window closes.
    xdotool mousemove --window "$result" 164 428 click 1
    tries=0
    until grep -q . "$out/window-$i.txt" 2>/dev/null || [ "$tries" -gt 100 ]; do
        tries=$((tries + 1))
        sleep 0.1
    done
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    (cd "$out/work" && "$program" --runs 1 >"$out/runs1-$i.txt" 2>/dev/null)
    i=$((i + 1))
    echo "round $i of $rounds done" >&2
done
/usr/bin/python3 - "$out" "$rounds" <<'PY'
import re, statistics, sys
folder, rounds = sys.argv[1], int(sys.argv[2])
stages = ["メモリ確保", "ファイルアクセス", "画像表示", "コンポジット", "コンボリューション", "トータル所要時間"]
def read(path):
    text = open(path, encoding="utf-8").read()
    return {s: float(m.group(1)) * 1000 for s in stages if (m := re.search(s + r"\s+([0-9.]+)", text))}
w = [read(f"{folder}/window-{i}.txt") for i in range(rounds)]
r = [read(f"{folder}/runs1-{i}.txt") for i in range(rounds)]
w = [x for x in w if len(x) == len(stages)]
r = [x for x in r if len(x) == len(stages)]
print(f"{len(w)} one clicks of the window program, {len(r)} runs of telvane-bench --runs 1 (ms, medians)")
for s in stages:
    a, b = statistics.median(x[s] for x in w), statistics.median(x[s] for x in r)
    print(f"{s}\t{a:8.1f} {b:8.1f}  {a / b if b else float('nan'):6.3f}")
total = stages[-1]
print("totals of the one clicks:", " ".join(f"{x[total]:.0f}" for x in w))
print("totals of --runs 1:      ", " ".join(f"{x[total]:.0f}" for x in r))
PY
