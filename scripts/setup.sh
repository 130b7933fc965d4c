#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages that building, running and testing need,
# but only those that are missing, so it is cheap to run again. Where apt-get
# cannot be used it names the packages and goes on; the build then says what
# is really missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-qpa-plugins
    libgl-dev fonts-liberation libjpeg-dev
    # Qt's own dialogs and standard buttons in Spanish (qtbase_es.qm).
    qt6-translations-l10n
    # Names in every script: Arabic, Hebrew, Indic, Thai and more, Chinese,
    # Japanese, Korean, and colour emoji.
    fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji
    # Print-ready PDFs and the single ZIP; the tools that read them in tests.
    libhpdf-dev zlib1g-dev libquazip1-qt6-dev
    # The font subsets that carry each PDF's names as text.
    libharfbuzz-dev
    # SHA-256 of each certificate for the batch record.
    libssl-dev
    poppler-utils unzip qpdf python3
    # Splitting one list over several runs of brevanto-cli, in the tests too.
    parallel
    # Sending by e-mail, the keyring, and the SMTP server and certificates
    # the mail tests run on the loopback.
    libcurl4-openssl-dev qtkeychain-qt6-dev python3-aiosmtpd openssl
    xvfb xauth xdotool imagemagick
    # The window driven as a screen reader does: AT-SPI on its own D-Bus
    # session.
    dbus-daemon at-spi2-core python3-pyatspi
    # The signed QR code of each certificate: libqrencode makes it, zbar reads
    # it back (zbarimg is the second reader in the tests), and chromium runs
    # the verification page headless in its test.
    libqrencode-dev libzbar-dev zbar-tools chromium
    clang-format
    # The Debian package (scripts/package.sh) and the suite that checks it:
    # dpkg-shlibdeps for its dependencies, and the tools that judge it.
    dpkg-dev lintian desktop-file-utils appstream man-db
)

if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "setup: not a Debian-based system; install the equivalents of: ${packages[*]}" >&2
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
((${#missing[@]})) || exit 0

as_root() {
    if [[ $(id -u) -eq 0 ]]; then
        "$@"
    else
        sudo "$@"
    fi
}
if ! command -v apt-get >/dev/null 2>&1 ||
    { [[ $(id -u) -ne 0 ]] && ! command -v sudo >/dev/null 2>&1; }; then
    echo "setup: missing packages, install them as root: ${missing[*]}" >&2
    exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! as_root apt-get update -qq ||
    ! as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    echo "setup: could not install ${missing[*]}; going on without them" >&2
fi
