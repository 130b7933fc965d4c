#!/usr/bin/env bash
# Builds the Debian package from the release preset: the programs, the
# service libraries and the desktop files, then `cpack -G DEB`. The package
# is written to build/release/brevanto_<version>_<architecture>.deb and its
# path printed; lintian, when installed, then says what it thinks of it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

cmake --preset release >/dev/null
cmake --build --preset release --parallel "$(nproc)" --target \
    BREVANTO brevanto-cli ZEPTService_Pendrel ZEPTService_Dantora ZEPTService_Runtime \
    brevanto_package_files
cd build/release
# With Ninja, cpack installs what is built and builds nothing itself.
cpack -G DEB >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' CMakeCache.txt)
package=$(ls -t brevanto_"$version"_*.deb | head -n 1)
if command -v lintian >/dev/null 2>&1; then
    lintian --info "$package" || true
fi
echo "$PWD/$package"
