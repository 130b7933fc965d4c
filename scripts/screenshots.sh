#!/usr/bin/env bash
# Takes the README's screenshots of the real window under Xvfb: page 1 with the
# welcome overlay, page 1 without it, and the settings panel.
# Uses a throw-away home, so the real settings are never read or changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"

out="$root/docs/screenshots"
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'kill "${app:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$scratch"' EXIT

display=:97
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" TMPDIR="$scratch"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
(cd "$scratch" && exec "$root/build/release/app/BREVANTO") &
app=$!

window=""
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name "BREVANTO" 2>/dev/null | head -n1 || true)
    [[ -n $window ]] && break
    sleep 0.1
done
[[ -n $window ]] || { echo "screenshots: the window did not appear" >&2; exit 1; }
sleep 1.5

shot() { /usr/bin/import -window "$window" "$out/$1.png"; echo "screenshots: $out/$1.png"; }
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }

shot welcome
click 1107 662 # "Comenzar"
sleep 10       # the side bar fans out ten seconds after start
shot page1
click 119 380  # "Información Técnica"
sleep 1
shot settings
