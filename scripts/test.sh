#!/usr/bin/env bash
# Builds one preset of CMakePresets.json (release by default; asan or tsan for
# the sanitizer builds) and runs its test suites, offscreen, so no display is
# needed. Without more arguments that is the quick run: every suite but the
# checks at size (label "scale"). Further arguments go to ctest instead and
# choose the suites, and then only what those suites need is built:
#   scripts/test.sh release -L scale     the checks at size
#   scripts/test.sh tsan -L concurrency  the threaded suites under ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
shift || true
if (($#)); then
    selection=("$@")
else
    selection=(-LE scale)
fi
scripts/setup.sh

if (($#)); then
    cmake --preset "$preset" >/dev/null
    # A suite's target has its name (less "_scale" for the checks at size);
    # its programs and helpers follow as dependencies.
    mapfile -t targets < <(ctest --preset "$preset" "${selection[@]}" --show-only=json-v1 |
        python3 -c '
import json, sys
names = {test["name"].removesuffix("_scale") for test in json.load(sys.stdin).get("tests", [])}
print("\n".join(sorted(names)))')
    if ((${#targets[@]} == 0)); then
        echo "test: no suite matches: ${selection[*]}" >&2
        exit 1
    fi
    cmake --build --preset "$preset" --parallel "$(nproc)" --target "${targets[@]}"
else
    scripts/build.sh "$preset"
fi
# One suite more than there are cores: the suites spend part of their time
# waiting for disk syncs and the programs they start.
ctest --preset "$preset" --parallel "$(($(nproc) + 1))" "${selection[@]}"
