#!/usr/bin/env bash
# Checks a manual page rendered at build time:
#   man_page_test.sh renders PAGE
#       man and groff render PAGE without a warning, in a UTF-8 and in the
#       C locale;
#   man_page_test.sh describes PAGE PROGRAM
#       every option that `PROGRAM --help` names (and, for telvane-ops, every
#       word it lists) is described in PAGE, set in bold as the page's
#       options are.  A new option thus fails here until its page says what
#       it does (packaging/man/*.scd).
set -euo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs a renderer; anything it writes on standard error is a warning.
quiet() {
  local warnings
  warnings=$("$@" 2>&1 >/dev/null) || fail "$* exited with status $?: $warnings"
  [[ -z "$warnings" ]] || fail "$*:"$'\n'"$warnings"
}

renders() {
  local page=$1
  [[ -s "$page" ]] || fail "$page is missing or empty"
  quiet env LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page"
  quiet env LC_ALL=C MANWIDTH=80 man --warnings -l "$page"
  quiet groff -man -ww -z "$page"
  echo "$page renders without warnings"
}

# The options of a --help text: words beginning with - or -- after a blank
# or an opening bracket.
options_of() {
  { grep -oE '(^|[[:space:][(])--?[a-z][a-z0-9-]*' || true; } | sed -E 's/^[[:space:][(]*//' | sort -u
}

# The words of telvane-ops: in the indented lines, the lower-case words
# before the description (which follows three blanks or more).
words_of() {
  { grep -E '^  [a-z]' || true; } | sed -E 's/ {3,}.*//' | tr ' ' '\n' | { grep -E '^[a-z][a-z-]*$' || true; } | sort -u
}

describes() {
  local page=$1 program=$2 help
  [[ -s "$page" ]] || fail "$page is missing or empty"
  help=$("$program" --help) || fail "$program --help exited with status $?"
  local names
  names=$(options_of <<<"$help")
  if [[ "$(basename "$program")" == telvane-ops ]]; then
    names+=$'\n'$(words_of <<<"$help")
  fi
  [[ -n "${names//[[:space:]]/}" ]] || fail "found no option in the output of $program --help"
  local missing=()
  while read -r name; do
    [[ -z "$name" ]] && continue
    grep -qF "\\fB${name}\\fR" "$page" || missing+=("$name")
  done <<<"$names"
  [[ ${#missing[@]} -eq 0 ]] ||
    fail "$program --help names ${missing[*]}, which $(basename "$page") does not describe"
  echo "$(basename "$page") describes: $(tr '\n' ' ' <<<"$names")"
}

case "${1:-}" in
  renders) [[ $# -eq 2 ]] || fail "usage: $0 renders PAGE"; renders "$2" ;;
  describes) [[ $# -eq 3 ]] || fail "usage: $0 describes PAGE PROGRAM"; describes "$2" "$3" ;;
  *) fail "usage: $0 renders PAGE | describes PAGE PROGRAM" ;;
esac
