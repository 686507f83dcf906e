#!/usr/bin/env bash
# Starts Vornask under Xvfb and saves a screenshot of the screen, to compare the window with its designed layout.
#   tools/screenshot.sh [OUTPUT.png]     (default: build/vornask-window.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/vornask-window.png}"
source tools/deps.sh
command -v import >/dev/null || {
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends imagemagick
}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target vornask
xvfb-run -a -s "-screen 0 1280x800x24" bash -c "
    QT_QPA_PLATFORM=xcb build/app/vornask & pid=\$!
    sleep 3
    import -window root '$out'
    kill \$pid"
echo "saved $out"
