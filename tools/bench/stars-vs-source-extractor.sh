#!/bin/sh
# Star detection as whole processes, in one run: telvane-ops open F
# stars-csv OUT on one and on two OpenMP threads, beside source-extractor
# (DETECT_THRESH 5, a Gaussian filter of FWHM 3 px, BACK_SIZE 64) on the
# same file.  Prints each one's best wall time of ROUNDS and the ratios.
#   tools/bench/stars-vs-source-extractor.sh build/app/telvane-ops FRAME.fits [ROUNDS]
set -eu
ops=$1
frame=$2
rounds=${3:-3}
share=/usr/share/source-extractor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
printf 'X_IMAGE\nY_IMAGE\nFLUX_AUTO\nFLUX_RADIUS\nFWHM_IMAGE\nSNR_WIN\n' > "$work/stars.param"

best() { # best wall time in seconds of the command, `rounds` times
    b=
    i=0
    while [ "$i" -lt "$rounds" ]; do
        s=$(date +%s.%N)
        "$@" > /dev/null 2>&1
        e=$(date +%s.%N)
        t=$(echo "$e - $s" | bc -l)
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
        i=$((i + 1))
    done
    echo "$b"
}

one=$(best env OMP_NUM_THREADS=1 "$ops" open "$frame" stars-csv "$work/one.csv")
two=$(best env OMP_NUM_THREADS=2 "$ops" open "$frame" stars-csv "$work/two.csv")
peer=$(best source-extractor "$frame" -c "$share/default.sex" -CATALOG_NAME "$work/peer.cat" \
    -CATALOG_TYPE ASCII_HEAD -PARAMETERS_NAME "$work/stars.param" -FILTER_NAME "$share/gauss_3.0_5x5.conv" \
    -DETECT_THRESH 5 -BACK_SIZE 64 -VERBOSE_TYPE QUIET)
opened=$(best env OMP_NUM_THREADS=1 "$ops" open "$frame")
found=$(($(wc -l < "$work/one.csv") - 1))
peers=$(grep -vc '^#' "$work/peer.cat" || true)
echo "telvane-ops open alone:            ${opened} s"
echo "telvane-ops stars-csv, 1 thread:   ${one} s  (${found} stars)"
echo "telvane-ops stars-csv, 2 threads:  ${two} s"
echo "source-extractor:                  ${peer} s  (${peers} objects)"
echo "2 threads / 1 thread:              $(echo "$two / $one" | bc -l | cut -c1-5)"
echo "1 thread / source-extractor:       $(echo "$one / $peer" | bc -l | cut -c1-5)"
echo "2 threads / source-extractor:      $(echo "$two / $peer" | bc -l | cut -c1-5)"
