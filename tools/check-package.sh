#!/usr/bin/env bash
# Checks what a build installs and the Debian package made from it:
#   tools/check-package.sh [BUILD]     (default: build)
#   1. cmake --install into a temporary prefix: every file in place, the
#      programs executable;
#   2. the .deb built by CPack (BUILD/telvane_VERSION_ARCH.deb) holds the same
#      files, and lintian reports no error and no warning on it;
#   3. its desktop entries pass desktop-file-validate, its AppStream metadata
#      passes appstreamcli validate, and man renders its manual pages without
#      a warning.
# Prints one line per check and "package: N passed, M failed"; the exit
# status is 1 when any check failed.  The checkers come with
# tools/install-deps.sh --test.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

passed=0
failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs one check in this shell; its output is shown only when it fails.
check() {
  local name=$1
  shift
  if "$@" >"$work/out" 2>&1; then
    echo "ok: $name"
    passed=$((passed + 1))
  else
    echo "FAIL: $name"
    sed 's/^/    /' "$work/out"
    failed=$((failed + 1))
  fi
}

programs=(telvane telvane-bench telvane-ops telvane-grade)
expected=(share/applications/telvane.desktop share/applications/telvane-viewer.desktop
          share/metainfo/org.telvane.telvane.metainfo.xml
          share/icons/hicolor/scalable/apps/telvane.svg
          share/doc/telvane/copyright share/doc/telvane/changelog.gz)
for side in 16 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${side}x${side}/apps/telvane.png")
done
for p in "${programs[@]}"; do
  expected+=("bin/$p" "share/man/man1/$p.1.gz")
done

# Every expected file under ROOT, the programs executable.
files_in_place() {
  local root=$1 missing=() f
  for f in "${expected[@]}"; do
    [[ -f "$root/$f" ]] || missing+=("$f")
  done
  for f in "${programs[@]}"; do
    [[ -x "$root/bin/$f" ]] || missing+=("bin/$f (not executable)")
  done
  [[ ${#missing[@]} -eq 0 ]] || { echo "missing: ${missing[*]}"; return 1; }
}

install_prefix() {
  cmake --install "$build" --prefix "$work/prefix" >/dev/null && files_in_place "$work/prefix"
}
check "cmake --install puts all ${#expected[@]} files in place" install_prefix

deb=
build_package() {
  rm -f "$build"/telvane_*.deb
  (cd "$build" && cpack --config CPackConfig.cmake) || return 1
  local debs=("$build"/telvane_*.deb)
  [[ -f "${debs[0]}" ]] || { echo "cpack made no telvane_*.deb in $build"; return 1; }
  deb=${debs[0]}
  mkdir -p "$work/deb"
  dpkg-deb -x "$deb" "$work/deb" && files_in_place "$work/deb/usr"
}
check "cpack builds the package with all ${#expected[@]} files" build_package
if [[ -z "$deb" ]]; then
  echo "package: $passed passed, $((failed + 1)) failed (no package to check)"
  exit 1
fi

check "lintian: no error, no warning on $(basename "$deb")" \
  lintian --allow-root --fail-on error,warning "$deb"

for f in "$work"/deb/usr/share/applications/*.desktop; do
  check "desktop-file-validate $(basename "$f")" desktop-file-validate "$f"
done
for f in "$work"/deb/usr/share/metainfo/*.xml; do
  check "appstreamcli validate $(basename "$f")" appstreamcli validate --no-net "$f"
done

# man renders the page without a warning (anything on standard error).
man_quiet() {
  local warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null) || return 1
  [[ -z "$warnings" ]] || { echo "$warnings"; return 1; }
}
for f in "$work"/deb/usr/share/man/man1/*.1.gz; do
  check "man renders $(basename "$f") without a warning" man_quiet "$f"
done

echo "package: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
