#!/usr/bin/env bash
# Renders the launcher icon's smaller sizes from data/corvane.png (512x512, the window icon's
# artwork) into data/icons/hicolor. Run again whenever corvane.png changes; the results are kept
# in the repository so that building needs no image tools.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for size in 16 24 32 48 64 128 256; do
  dir="$here/hicolor/${size}x${size}/apps"
  mkdir -p "$dir"
  convert "$here/../corvane.png" -filter Lanczos -resize "${size}x${size}" -strip \
    -define png:exclude-chunks=date,time "PNG32:$dir/org.corvane.Corvane.png"
done
