#!/bin/sh
# Installs the Debian packages the build needs, when any is missing: with apt-get as root,
# through sudo otherwise; without either it prints the exact command and stops.
set -eu

PACKAGES="cmake ninja-build make g++ pkg-config gcc-arm-none-eabi binutils-arm-none-eabi \
libgtest-dev libgmock-dev libbenchmark-dev libunicorn-dev libcapstone-dev libstb-dev \
libgif-dev libcli11-dev libsdl2-dev libdw-dev gdb-multiarch"

missing=""
for package in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

echo "Installing missing packages:$missing"
command="apt-get install -y --no-install-recommends$missing"
if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $command
elif command -v sudo >/dev/null 2>&1; then
    sudo apt-get update -qq
    sudo DEBIAN_FRONTEND=noninteractive $command
else
    echo "error: these Debian packages are missing:$missing" >&2
    echo "install them as root with:" >&2
    echo "    apt-get update && $command" >&2
    exit 1
fi
