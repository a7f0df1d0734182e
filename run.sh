#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts the program Velkor20u.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

build=build-release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKOR_TESTS=OFF
cmake --build "$build"
exec "$build/bin/Velkor20u" "$@"
