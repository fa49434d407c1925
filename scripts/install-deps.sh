#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need. Quick no-op when all
# are present, so test.sh and run.sh may call it every time.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libicu-dev libfmt-dev libcli11-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev time
  python3-dbfread libdbd-xbase-perl
  postgresql postgresql-common sqlite3
  # The window's translations (lupdate/lrelease and their CMake functions; Qt's own texts).
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  # The Debian package and its checks (package.sh).
  dpkg-dev file lintian man-db appstream desktop-file-utils bash-completion
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
