#!/usr/bin/env bash
# Makes the Debian package of Zorvik Tabulet and checks it:
#   ./package.sh   ->  build-package/tabulet_<version>_<arch>.deb
# Installs what is missing, builds the programs in build-package/ with Debian's build flags
# (hardening included) and the install prefix /usr, packs them with `cpack -G DEB` (the
# dependencies computed from the binaries by dpkg-shlibdeps) and runs lintian on the package,
# failing on any error or warning.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

# As test.sh: ccache keys paths below this checkout relative to it.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"

# Debian's flags with every hardening feature. Not the file and debug prefix maps: ccache's
# base folder already makes the paths in the objects relative, and the maps would tie every
# object in the cache to this checkout's path.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-fixfilepath,-fixdebugpath"
cppflags="$(dpkg-buildflags --get CPPFLAGS)"
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DTABULET_BENCH=OFF \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build-package
rm -f build-package/tabulet_*.deb
(cd build-package && cpack -G DEB >/dev/null)

deb="$(ls build-package/tabulet_*.deb)"
lintian --fail-on error,warning --display-info "$deb"
echo "$deb"
