#!/usr/bin/env bash
# Installs what building and testing Vornask needs on Debian 12, when it is missing. Sourced by start.sh and test.sh,
# and by fuzz.sh with VORNASK_WITH_FUZZ=1, which adds clang and its libFuzzer and sanitizer runtimes.
set -euo pipefail
# tshark: a test reads the capture file with it, as a user of another tool would.
VORNASK_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-serialport-dev socat unrtf xvfb xauth tshark)
VORNASK_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
if [ -n "${VORNASK_WITH_FUZZ:-}" ]; then
    VORNASK_PACKAGES+=("${VORNASK_FUZZ_PACKAGES[@]}")
fi
missing=()
for p in "${VORNASK_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
