#!/usr/bin/env bash
# Configures and builds the sanitizer trees test.sh runs beside the normal build:
#   build-san/   every test suite with AddressSanitizer and UndefinedBehaviorSanitizer
#   build-tsan/  the tests that run threads (GifPainterTest; GifHostileTest, which plays every
#                file it loads; GifDecodeAheadTest, loads that decode on two threads;
#                GifWriterTest and GifMinimizeTest, whose large frames are coded and
#                measured on two threads) with ThreadSanitizer
# Packages are the normal build's (scripts/build.sh has installed them); GCC brings the
# sanitizer runtimes.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOOPCRAFT_TESTS=ON -DLOOPCRAFT_SANITIZE=ON
cmake --build build-san -j"$(nproc)"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOOPCRAFT_TESTS=ON -DLOOPCRAFT_TSAN=ON
cmake --build build-tsan -j"$(nproc)" --target GifPainterTest GifHostileTest GifDecodeAheadTest GifWriterTest GifMinimizeTest
