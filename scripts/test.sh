#!/usr/bin/env bash
# Builds one preset (release by default; asan for the sanitizer build) and runs
# every test suite in it, offscreen, so no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
scripts/setup.sh
scripts/build.sh "$preset"
ctest --preset "$preset" --parallel "$(nproc)"
