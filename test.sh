#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

build=build-test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELKOR_SANITIZE=ON -DVELKOR_TESTS=ON
cmake --build "$build"
jobs=$(nproc 2>/dev/null || echo 2)
cd "$build"
exec ctest --output-on-failure --parallel "$jobs" --timeout 600
