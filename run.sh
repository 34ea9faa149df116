#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program from its folder build/app/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ROOT/scripts/setup.sh"
cd "$BUILD_DIR/app"
exec ./kartoteka "$@"
