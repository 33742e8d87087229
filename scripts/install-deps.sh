#!/usr/bin/env bash
# Installs what building and testing the reader needs on Debian 12 (as root),
# the Windows check's packages included.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  cmake ninja-build g++ clang clang-format pkg-config \
  qt6-base-dev libgl-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev \
  fonts-liberation fonts-dejavu-core python3 \
  libmicrohttpd-dev zlib1g-dev nlohmann-json3-dev chromium python3-websocket \
  libusb-1.0-0-dev umockdev libumockdev-dev \
  libxml2-dev libxml2-utils \
  libpq-dev postgresql-15 \
  help2man lintian desktop-file-utils debootstrap \
  >/dev/null
# Listed in scripts/lib.sh; wine32:i386 needs the i386 architecture added.
install_missing_packages "${windows_check_packages[@]}"
