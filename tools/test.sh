#!/usr/bin/env bash
# Installs what is missing, builds Vornask and runs every test.
#   tools/test.sh            a normal build with warnings as errors, in build/
#   tools/test.sh sanitize   the same with AddressSanitizer and UndefinedBehaviorSanitizer, in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
dir=build; flags=()
if [ "${1:-}" = sanitize ]; then
    dir=build-sanitize
    flags=(-DVORNASK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
cmake -S . -B "$dir" -G Ninja -DVORNASK_WERROR=ON "${flags[@]}" >/dev/null
cmake --build "$dir"
cd "$dir" && ctest --output-on-failure
