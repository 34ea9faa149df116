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

cd "$BUILD_DIR"
ctest --output-on-failure --timeout 600 "$@"
