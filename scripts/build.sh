#!/usr/bin/env bash
# Installs what the build needs, configures the build/ tree and builds it.
# Shared by run.sh and test.sh so both always build the same configuration.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

packages=(
  build-essential
  cmake
  ninja-build
  pkg-config
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libgif-dev
  libxxhash-dev
  libgraphicsmagick++1-dev
  libavformat-dev
  libavcodec-dev
  libswscale-dev
  libavutil-dev
  libwebp-dev
  libxcb1-dev
  libxcb-shm0-dev
  libxcb-xfixes0-dev
  libzstd-dev
  libpipewire-0.3-dev
  xvfb
  dbus-daemon
  ffmpeg
  libjpeg62-turbo-dev
  qt6-base-dev
  libqt6svg6
  fonts-dejavu-core
  python3
)

scripts/ensure-packages.sh "${packages[@]}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOOPCRAFT_TESTS=ON
cmake --build build -j"$(nproc)"
