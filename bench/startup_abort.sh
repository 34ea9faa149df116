#!/usr/bin/env bash
# Starts the program many times under CPU load, each time until its card list is painted, to catch
# a rare abort at start-up: the folder watch, the first list reading, the search service and the
# recovery writer all start at once. Every other start finds a recovery copy left by a killed run.
# Core dumps are on; a start that ends by a signal keeps its folder, its output and its core. A start
# that shows a message before its list waits for an answer nobody gives here: it is ended after 20 s
# and counted apart (two copies making TEMP at once on a fresh folder did so, one in seven).
# Not part of ./test.sh: it takes minutes and proves something only when it finds an abort.
# The program and the load share two processors (CPUS), as on a small laptop, so that the load is
# heavy there and light on the rest of the machine.
# With COPIES=n, n copies start at once on each folder, sharing its cache of the search index.
#   bench/startup_abort.sh [starts] [load workers]
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
STARTS="${1:-200}"
LOAD="${2:-6}"
CPUS="${CPUS:-0,1}"
COPIES="${COPIES:-1}"
PROBE="$BUILD/bench/probe/startup_probe"
[ -x "$PROBE" ] || { echo "no $PROBE: build the benchmarks first" >&2; exit 2; }
command -v stress-ng > /dev/null || { echo "stress-ng is missing: scripts/setup.sh installs it" >&2; exit 2; }

OUT="$(mktemp -d /tmp/kartoteka-abort-XXXXXX)"
ulimit -c unlimited
taskset -c "$CPUS" stress-ng --cpu "$LOAD" --timeout 0 > /dev/null 2>&1 &
LOADPID=$!
trap 'kill "$LOADPID" 2> /dev/null; wait "$LOADPID" 2> /dev/null' EXIT

# A folder with cards and, when asked, the recovery copy a killed run leaves.
make_folder() {
  local dir="$1" with_copy="$2"
  mkdir -p "$dir/FILES"
  cp "$PROBE" "$dir/kartoteka"
  cp "$ROOT/resources/config.txt" "$ROOT/resources/nselect.bmp" "$dir/"
  for i in $(seq 1 40); do
    printf 'a=%s\r\n' "$i" > "$dir/karta $i.tbl"
    printf 'notes %s' "$i" > "$dir/karta $i.txt"
    (cd "$dir" && zip -q "FILES/karta $i.krt" "karta $i.tbl" "karta $i.txt" && rm "karta $i.tbl" "karta $i.txt")
  done
  if [ "$with_copy" = 1 ]; then
    # What a run killed while editing leaves under RECOVERY/: its copy and its lock, held by nobody.
    local copy="$dir/RECOVERY/0123456789abcdef"
    mkdir -p "$copy"
    : > "$dir/RECOVERY/0123456789abcdef.lock"
    printf 'Pernivak Kartoteka recovery 1\ncard=karta 1.krt\ntime=%s000\npicture=\n' "$(date +%s)" > "$copy/recovery.hdr"
    printf 'a=edited\r\n' > "$copy/karta 1.tbl"
    printf 'edited notes' > "$copy/karta 1.txt"
    (cd "$copy" && zip -q copy.krt recovery.hdr "karta 1.tbl" "karta 1.txt" && rm recovery.hdr "karta 1.tbl" "karta 1.txt")
  fi
}

aborts=0
hangs=0
for n in $(seq 1 "$STARTS"); do
  dir="$OUT/run-$n"
  make_folder "$dir" $((n % 2))
  pids=()
  for c in $(seq 1 "$COPIES"); do
    (cd "$dir" && XDG_CACHE_HOME="$dir/cache" KT_PROBE_UNTIL_LISTED=1 QT_QPA_PLATFORM=offscreen \
      exec timeout -s KILL 20 taskset -c "$CPUS" ./kartoteka > "$dir/stdout.$c" 2> "$dir/stderr.$c") &
    pids+=($!)
  done
  kept=0
  for pid in "${pids[@]}"; do
    wait "$pid"
    status=$?
    if [ "$status" -eq 137 ]; then
      hangs=$((hangs + 1))
      kept=1
      echo "start $n showed no list within 20 s; kept in $dir"
    elif [ "$status" -gt 128 ]; then
      aborts=$((aborts + 1))
      kept=1
      echo "start $n ended by signal $((status - 128)); kept in $dir"
    fi
  done
  [ "$kept" = 1 ] || rm -rf "$dir"
done
echo "starts $STARTS of $COPIES copies, ended by a signal $aborts, no list within 20 s $hangs," \
  "load workers $LOAD on processors $CPUS"
[ "$aborts" -eq 0 ] && [ "$hangs" -eq 0 ] && rmdir "$OUT" 2> /dev/null
exit 0
