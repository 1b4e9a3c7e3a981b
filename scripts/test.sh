#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --deps

# The window tests need a display: a virtual X server of our own for this run (Xvfb picks a free
# display number and writes it to the file), stopped by its process id when the script ends.
xvfb_number=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$xvfb_number" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$xvfb_number"' EXIT
for _ in $(seq 100); do [[ -s $xvfb_number ]] && break; sleep 0.1; done
if [[ ! -s $xvfb_number ]]; then
  echo "test: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$xvfb_number")"
export VD_REQUIRE_DISPLAY=1

jobs=$(nproc)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVD_SANITIZE=ON -DVD_BENCH=OFF >/dev/null
cmake --build build-asan --parallel "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure --parallel "$jobs" --timeout 600)

# Each test program once more as a whole, all of its tests in one process, so that state one test
# leaves behind (a freed object still reachable, a handler still joined, a service not reset) fails
# the tests after it. One log per program in build-asan/whole/.
rm -rf build-asan/whole
mkdir -p build-asan/whole
# The runs are waited for by their process ids: a plain wait would also wait for the X server.
runs=()
for program in build-asan/test_*; do
  [[ -f $program && -x $program ]] || continue
  while (( $(jobs -rp | wc -l) >= jobs )); do wait -n || true; done
  name=$(basename "$program")
  (
    cd build-asan
    rc=0
    VD_BINARY_DIR="$PWD" timeout --kill-after=30 1200 "./$name" >"whole/$name.log" 2>&1 || rc=$?
    echo "$rc" >"whole/$name.rc"
  ) &
  runs+=($!)
done
wait "${runs[@]}" || true  # each run writes its own exit code
failed=()
for rc_file in build-asan/whole/*.rc; do
  name=$(basename "$rc_file" .rc)
  if [[ $(cat "$rc_file") != 0 ]]; then
    failed+=("$name")
    echo "---- $name run whole failed (exit $(cat "$rc_file")); the end of build-asan/whole/$name.log:"
    tail -n 60 "build-asan/whole/$name.log"
  fi
done
echo "Test programs run whole: $(ls build-asan/whole/*.rc | wc -l), failed: ${#failed[@]} ${failed[*]}"
(( ${#failed[@]} == 0 ))

# The tests of the threaded parts (transports, sockets, KCP, the chat client, the hot update, the
# web requests, the main-thread dispatch and its thread pool) once more under ThreadSanitizer.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVD_TSAN=ON -DVD_SANITIZE=OFF -DVD_BENCH=OFF >/dev/null
cmake --build build-tsan --parallel "$jobs" --target test_transport test_net test_kcp test_network test_chat test_hotupdate test_web test_threads
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure --parallel "$jobs" --timeout 600 -L '^(transport|net|kcp|network|chat|hotupdate|web|threads)$')
