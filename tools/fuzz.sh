#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/, then runs each over a copy of its corpus (fuzz/corpus/<target>/, so the repository is not
# changed) for a bounded time. Any report (a crash, a sanitizer finding, a broken property, a time-out or too
# much memory) fails the script; the input that caused it is kept in build-fuzz/artifacts/.
#   tools/fuzz.sh                   every target, 30 s each
#   tools/fuzz.sh 600 fuzz_rtf      one target (or several), 10 minutes each
set -euo pipefail
cd "$(dirname "$0")/.."
VORNASK_WITH_FUZZ=1 source tools/deps.sh

seconds=${1:-30}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
    targets=(fuzz_capture_session fuzz_capture_file fuzz_catalogue fuzz_parseins fuzz_rtf fuzz_plaintext fuzz_inifile)
fi

# Warnings are the GCC build's business (tools/test.sh); this build only looks for what the fuzzers find.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORNASK_FUZZ=ON -DVORNASK_SANITIZE=ON >/dev/null
cmake --build build-fuzz --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
mkdir -p build-fuzz/artifacts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
for target in "${targets[@]}"; do
    echo "== $target: ${seconds} s"
    mkdir -p "$work/$target"
    cp -r "fuzz/corpus/$target/." "$work/$target/"
    # Inputs up to 64 KiB (the shipped catalogue, a seed, is 41 KB), 20 s and 2.5 GiB each at most.
    # Progress lines and the recommended dictionary are left out of the log; reports and the summary stay.
    if "build-fuzz/fuzz/$target" "$work/$target" -max_total_time="$seconds" -max_len=65536 -timeout=20 \
        -rss_limit_mb=2560 -artifact_prefix="build-fuzz/artifacts/$target-" 2>&1 |
        grep -vE '^(#[0-9]+[[:space:]]|"|###### |[[:space:]]+NEW_FUNC)'; then
        passed=$((passed + 1))
    else
        echo "$target: FAILED (input in build-fuzz/artifacts/)" >&2
        failed=$((failed + 1))
    fi
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
