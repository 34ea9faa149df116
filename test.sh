#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ROOT/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen

# The printing tests send real jobs through a private CUPS scheduler with two PDF printers; it is
# stopped again however the run ends.
CUPS_DIR="$(mktemp -d /tmp/kt-cups.XXXXXX)"
trap '"$ROOT/tests/cups/scheduler.sh" stop "$CUPS_DIR"' EXIT
"$ROOT/tests/cups/scheduler.sh" start "$CUPS_DIR"
source "$CUPS_DIR/env"
# A user's own default printer must not override the scheduler's.
unset PRINTER LPDEST

status=0
(cd "$BUILD_DIR" && ctest --output-on-failure --timeout 600 "$@") || status=$?

# The same tests under AddressSanitizer and UBSan, then every fuzz target for a short bounded time
# (KT_FUZZ_SECONDS each, 30 by default), from a clang build folder of its own. A crash, a leak or
# undefined behaviour fails the run; the fuzzer's input is kept in build-fuzz/fuzz/artifacts/.
# KT_SANITIZED=0 leaves this part out.
if [ "${KT_SANITIZED:-1}" != 0 ]; then
  FUZZ_DIR="$ROOT/build-fuzz"
  if [ ! -f "$FUZZ_DIR/build.ninja" ]; then
    cmake -S "$ROOT" -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DKT_FUZZ=ON
  fi
  cmake --build "$FUZZ_DIR" --parallel "$(nproc)"
  export ASAN_OPTIONS="detect_leaks=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  (cd "$FUZZ_DIR" && ctest --output-on-failure --timeout 900 -LE fuzz "$@") || status=$?
  # The fuzzers are single processes: one per core.
  (cd "$FUZZ_DIR" && ctest --output-on-failure --timeout 900 -L fuzz -j "$(nproc)" "$@") || status=$?
fi
# The Windows build: ./windows.sh (Qt's cross build is reused from the cache folder) builds the
# program, its zip and the tests; then every test runs under Wine, the zip's check among them. A
# missing tool or a build that fails fails the run; KT_WINDOWS=0 leaves this part out, and
# KT_WINDOWS_TESTS=0 runs only the zip's check.
if [ "${KT_WINDOWS:-1}" != 0 ]; then
  windows_start=$SECONDS
  if "$ROOT/windows.sh"; then
    # The tests run with the offscreen platform and need no display; Wine must not open one.
    # One test at a time, as above. The private CUPS scheduler is not theirs: Wine would offer its
    # printers to the program as Windows printers.
    win_tests=()
    if [ "${KT_WINDOWS_TESTS:-1}" = 0 ]; then
      win_tests=(-R '^tst_windows_package$')
      echo "Windows stage: the build and its zip only (KT_WINDOWS_TESTS=0)."
    fi
    (cd "${WIN_BUILD_DIR:-$ROOT/build-windows}" && env -u DISPLAY -u WAYLAND_DISPLAY -u CUPS_SERVER \
      ctest --output-on-failure --timeout 900 "${win_tests[@]}" "$@") || status=$?
  else
    echo "The Windows build failed." >&2
    status=1
  fi
  echo "Windows stage: $((SECONDS - windows_start)) s"
fi
exit "$status"
