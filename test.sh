#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite: first the normal build, then
# the same suites under AddressSanitizer and UndefinedBehaviorSanitizer (build-san/) and the
# suites that run threads under ThreadSanitizer (build-tsan/).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

scripts/build.sh
ctest --test-dir build --output-on-failure -j2

scripts/build-sanitizers.sh
ctest --test-dir build-san --output-on-failure -j2
# Only the suites that run threads are built there, so they run directly rather than through ctest,
# which would count the unbuilt suites as failures. The hostile-file cases that play small
# files suffice for races; the sample folder is played under the other two builds.
build-tsan/tests/gif/GifPainterTest
build-tsan/tests/gif/GifHostileTest --gtest_filter='Hostile.FuzzRegressionInputs:Hostile.EveryPrefixOfBuiltFixtures'
build-tsan/tests/gif/GifDecodeAheadTest --gtest_filter='-DecodeAhead.SampleFilesLoadAsWithOneThread'
build-tsan/tests/gif/GifWriterTest --gtest_filter='Writer.MinimalCodingOfLargeFramesReadsBack'
build-tsan/tests/gif/GifMinimizeTest --gtest_filter='Minimize.LargeFrameShrinksToWhatChanged'
