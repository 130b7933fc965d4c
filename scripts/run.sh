#!/usr/bin/env bash
# Builds and starts BREVANTO. Certificates are written to the working directory,
# so the program starts in a folder of its own outside the source tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release
workdir="${BREVANTO_WORKDIR:-$HOME/BREVANTO}"
mkdir -p "$workdir"
echo "run: certificates go to $workdir"
# Files to open (scripts/run.sh lista.csv) are named from here, not from there.
files=()
for file in "$@"; do
    [[ -e $file ]] && file=$(realpath -- "$file")
    files+=("$file")
done
cd "$workdir"
exec "$root/build/release/app/BREVANTO" "${files[@]}"
