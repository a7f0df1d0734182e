#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

build=build-test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELKOR_SANITIZE=ON -DVELKOR_TESTS=ON
cmake --build "$build"
jobs=$(nproc 2>/dev/null || echo 2)

# The database catalogue's tests also run on a private PostgreSQL server, stopped again when this script ends.
postgres=$(./scripts/postgres-for-tests.sh start)
trap './scripts/postgres-for-tests.sh stop "$postgres"' EXIT
export VELKOR_TEST_POSTGRESQL="Provider=PostgreSQL;Host=$postgres;Database=velkor_tests;User ID=velkor"

ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 600
