#!/usr/bin/env bash
# Installs the Debian packages the project needs, skipping those already present.
# Usage: scripts/deps.sh [extra packages...]
# A package of another architecture (wine32:i386) has dpkg take that architecture first.
set -euo pipefail

packages=(
  cmake g++ make pkgconf
  qt6-base-dev qt6-qpa-plugins libxkbcommon-dev libxcb1-dev fonts-dejavu-core
  libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev libbenchmark-dev
  dbus-daemon dbus-bin libdbus-1-dev
  # The desktop tests: a private X server, a window manager and xprop to ask it, the bus
  # launcher a new user's X session has (which the program must not set off), the
  # accessibility bus a screen reader listens on, and xdotool for a user's keys.
  xvfb openbox x11-utils dbus-x11 at-spi2-core xdotool
  # The installation test: the validators of the installed desktop entry and metadata,
  # gzip for the manual pages and mandoc to read them as the manual page tools do.
  desktop-file-utils appstream gzip mandoc
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# The architectures that the missing packages name and dpkg does not have yet.
new_archs=()
for p in "${missing[@]}"; do
  arch=${p#*:}
  if [ "$arch" != "$p" ] && [ "$arch" != "$(dpkg --print-architecture)" ] &&
     ! dpkg --print-foreign-architectures | grep -qx "$arch" && [[ " ${new_archs[*]} " != *" $arch "* ]]; then
    new_archs+=("$arch")
  fi
done

cmd=(apt-get install -y --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo=(sudo)
else
  echo "Missing packages: ${missing[*]}" >&2
  for arch in "${new_archs[@]}"; do
    echo "Add their architecture with: sudo dpkg --add-architecture $arch" >&2
  done
  echo "Install them with: sudo apt-get update && sudo ${cmd[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
for arch in "${new_archs[@]}"; do
  echo "Adding the dpkg architecture $arch"
  "${sudo[@]}" dpkg --add-architecture "$arch"
done
# After an added architecture too: its package lists come with the update.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${cmd[@]}"
