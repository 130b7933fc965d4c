#!/usr/bin/env bash
# Configures and builds one preset of CMakePresets.json: release (the default),
# debug or asan. The tree is build/<preset>.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --parallel "$(nproc)"
