#!/usr/bin/env bash
# Start-up time of the program to a shown window: from the launch until the X server reports the main
# window viewable, under Xvfb. Usage: bench/window/startup-time.sh <path to rpo-tracker> [runs]
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
program=$(realpath "$1")
runs=${2:-10}
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/"

times=()
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  "$work/$(basename "$program")" >"$work/log" 2>&1 &
  pid=$!
  shown=
  for _ in $(seq 2000); do # at most about 20 s
    id=$(xwininfo -root -tree 2>/dev/null | awk '/"ОТСЛЕЖИВАНИЕ .* 1\.0\.0\.12"/ {print $1; exit}')
    if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; then
      shown=$(date +%s%N)
      break
    fi
    sleep 0.005
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || status=$?; [ "${status:-143}" -eq 143 ] || { tail -5 "$work/log" >&2; echo "exit status $status" >&2; }; status=
  [ -n "$shown" ] || { tail -5 "$work/log" >&2; echo "the window did not show" >&2; exit 1; }
  times+=($(((shown - start) / 1000000)))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "runs: ${#sorted[@]}  min: ${sorted[0]} ms  median: ${sorted[$((${#sorted[@]} / 2))]} ms  max: ${sorted[-1]} ms"
