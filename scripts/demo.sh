#!/usr/bin/env bash
# Sets up, builds, and runs the client over the demo content.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
build/app/vandorill --content build/demo/content --data "$data" --seconds 3 "$@"
