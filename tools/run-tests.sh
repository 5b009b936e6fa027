#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   1. the whole program and its tests (GUI tests on Qt's offscreen platform),
#      then tools/check-package.sh: cmake --install into a temporary prefix,
#      the Debian package, and lintian, desktop-file-validate, appstreamcli
#      and man on it;
#   2. all of it again under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the file-reader fuzz targets for TELVANE_FUZZ_SECONDS each (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --test

jobs=$(nproc)
seconds=${TELVANE_FUZZ_SECONDS:-30}
status=0
passed=0
failed=0
log=$(mktemp)
junit=$(mktemp --suffix=.xml)
trap 'rm -f "$log" "$junit"' EXIT

# Runs ctest, keeps its verdict and adds its counts (read from ctest's JUnit
# report) to the totals.
run_ctest() {
  local rc=0 counts
  rm -f "$junit"
  ctest "$@" --output-junit "$junit" || rc=1
  if counts=$(python3 - "$junit" <<'PY'
import sys
import xml.etree.ElementTree as ET
suite = ET.parse(sys.argv[1]).getroot()
total = int(suite.get("tests", 0))
failed = int(suite.get("failures", 0)) + int(suite.get("errors", 0))
skipped = int(suite.get("skipped", 0)) + int(suite.get("disabled", 0))
print(total - failed - skipped, failed)
PY
  ); then
    passed=$((passed + ${counts% *}))
    failed=$((failed + ${counts#* }))
  else
    rc=1
  fi
  [[ $rc -eq 0 ]] || status=1
}

echo "== build and test =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELVANE_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
run_ctest --test-dir build --output-on-failure -j"$jobs"

echo "== installing, and the Debian package with its checkers =="
tools/check-package.sh build 2>&1 | tee "$log" || status=1
line=$(grep -E '^package: [0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1 || true)
if [[ -n "$line" ]]; then
  passed=$((passed + $(sed -E 's/^package: ([0-9]+) passed.*/\1/' <<<"$line")))
  failed=$((failed + $(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$line")))
else
  failed=$((failed + 1))
  status=1
fi

echo "== under AddressSanitizer and UndefinedBehaviorSanitizer =="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DTELVANE_SANITIZE=ON -DTELVANE_BENCHMARKS=OFF -DTELVANE_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
run_ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== fuzzing the file readers (${seconds} s each) =="
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DTELVANE_GUI=OFF -DTELVANE_BENCHMARKS=OFF -DTELVANE_FUZZ=ON \
      -DTELVANE_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build build-fuzz -j"$jobs"
run_ctest --test-dir build-fuzz --output-on-failure -j"$jobs" -L fuzz

echo
echo "tests: $passed passed, $failed failed"
exit $status
