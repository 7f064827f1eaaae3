#!/bin/sh
# Rebuilds the default album's bitmaps from the pictures in sources/ and the procedurally
# generated ones, with the project's own converter, and rewrites album.txt.
#
#   assets/album/regenerate.sh [BUILD_DIR]
#
# BUILD_DIR is a configured and built tree of this project (default: build), holding
# tools/s3cev40-photo and tools/s3cev40-patterns.
set -eu
album=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$album/../../build}" && pwd)
photo=$build/tools/s3cev40-photo
patterns=$build/tools/s3cev40-patterns
for tool in "$photo" "$patterns"; do
    [ -x "$tool" ] || { echo "regenerate.sh: $tool not found; build the project first" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# slide/splash  address     bitmap              source (sources/NAME or pattern:NAME)
album_table() {
    cat <<'TABLE'
slide   0x0C210000 s00-coffee.bmp      sources/coffee.png
slide   0x0C230000 s01-cat.bmp         sources/chelsea.png
slide   0x0C220000 s02-rocket.bmp      sources/rocket.jpg
slide   0x0C240000 s03-deep-field.bmp  sources/hubble_deep_field.jpg
slide   0x0C250000 s04-clock.bmp       sources/clock_motion.png
slide   0x0C260000 s05-coins.bmp       sources/coins.png
slide   0x0C270000 s06-hills.bmp       pattern:hills
slide   0x0C280000 s07-retina.bmp      sources/retina.jpg
slide   0x0C290000 s08-clouds.bmp      pattern:clouds
slide   0x0C300000 s09-cell.bmp        sources/cell.png
slide   0x0C310000 s10-mandelbrot.bmp  pattern:mandelbrot
slide   0x0C320000 s11-tissue.bmp      sources/ihc.png
slide   0x0C340000 s12-julia.bmp       pattern:julia
slide   0x0C350000 s13-test-chart.bmp  pattern:testchart
splash  0x0C368000 splash-left.bmp     sources/horse.png
splash  0x0C360000 splash-right.bmp    pattern:zoneplate
TABLE
}

manifest=$work/album.txt
{
    echo "# The default album: where the loader places each bitmap (0xADDRESS file.bmp)."
    echo "# Written by regenerate.sh; provenance and licences in SOURCES.md."
    echo "# Slides 0 to 13 in the slideshow's table order, then the two splash pictures."
} > "$manifest"
album_table | while read -r size address bitmap source; do
    case $source in
        pattern:*)
            input=$work/${source#pattern:}.png
            "$patterns" "${source#pattern:}" "$input" 640 480
            ;;
        *) input=$album/$source ;;
    esac
    "$photo" --size "$size" "$input" "$album/$bitmap"
    echo "$address $bitmap" >> "$manifest"
done
cp "$manifest" "$album/album.txt"
echo "regenerate.sh: album written to $album"
