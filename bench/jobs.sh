#!/usr/bin/env bash
# Times `vizcrop crop` on a 1080p NV21 stream (240 frames, ffmpeg's testsrc2)
# into 640x480 for several --jobs, with four rectangles and with one, median
# of 3 runs, and prints frames per second. Used to choose the --jobs default.
#
#   bash bench/jobs.sh [JOBS...]        default: 1 2 3 4 6 8 default
#                                       ("default" runs without --jobs)
#   LP_NUM_THREADS=2 taskset -c 0,1 bash bench/jobs.sh 1 2 3
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tool=${VIZCROP:-$root/build/bin/vizcrop}
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(1 2 3 4 6 8 default)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v 240 \
  -pix_fmt nv21 -f rawvideo "$work/in.nv21"

four=(--layout grid --rect 100,100,400,400 --rect 1000,100,500,400
      --rect 200,600,600,400 --rect 1200,500,600,500)
one=(--rect 660,240,600,600:0,0,640,480)

fps() {  # prints the frames per second of one run
  "$tool" crop --in "$work/in.nv21" --in-size 1920x1080 --out "$work/out.nv21" \
    --out-size 640x480 --force "$@" | sed -n 's/.*(\([0-9.]*\) frames\/s).*/\1/p'
}

echo "cores $(nproc), LP_NUM_THREADS=${LP_NUM_THREADS:-unset}"
printf '%-8s %12s %12s\n' jobs "4 rects f/s" "1 rect f/s"
for n in "${jobs[@]}"; do
  results=()
  for rects in four one; do
    declare -n set=$rects
    runs=()
    flag=(--jobs "$n")
    [ "$n" = default ] && flag=()
    for _ in 1 2 3; do runs+=("$(fps "${set[@]}" "${flag[@]}")"); done
    results+=("$(printf '%s\n' "${runs[@]}" | sort -g | sed -n 2p)")
  done
  printf '%-8s %12s %12s\n' "$n" "${results[0]}" "${results[1]}"
done
