#!/usr/bin/env bash
# Checks that every C++ file git knows is formatted as .clang-format says
# (clang-format 14, Debian 12's); with --fix, formats them in place.
#   tools/check-format.sh [--fix] [ROOT]
set -euo pipefail
fix=no
if [[ "${1:-}" == "--fix" ]]; then
  fix=yes
  shift
fi
root=${1:-"$(dirname "$0")/.."}
cd "$root"
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 1; }
mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')
if [[ $fix == yes ]]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi
bad=0
for f in "${files[@]}"; do
  [[ -f "$f" ]] || continue
  if ! clang-format --style=file --dry-run --Werror "$f" 2>/dev/null; then
    echo "not formatted: $f"
    bad=$((bad + 1))
  fi
done
echo "format: ${#files[@]} files read, $bad not formatted"
[[ $bad -eq 0 ]]
