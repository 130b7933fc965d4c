#!/usr/bin/env bash
# Builds everything and runs every test suite (offscreen, no display needed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cd "$root/build/release"
ctest --output-on-failure --no-tests=error --parallel "$(nproc)"
