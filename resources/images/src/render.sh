#!/bin/sh
# Renders the picture resources in ../ from the SVG sources in this folder.
#
# Needs rsvg-convert (librsvg2-bin), ImageMagick's convert and optipng; the
# texts of the payment badges use the Nimbus Sans font (fonts-urw-base35).
# The build does not run this script: it uses the PNG files committed next to
# this folder. Run it after changing a source and commit the results.
#
# Kinds of picture:
#   transparent  rendered with its alpha channel kept
#   opaque       rendered onto its own opaque background, no alpha channel
#   masked       the source is drawn on a transparent canvas; the result is
#                split into an opaque colour picture <name>.png and a grey
#                mask <mask>.png (white = shown, black = not shown, grey =
#                partly shown), the mask being the source's coverage, so the
#                picture painted through its mask gives back the source
# The masks therefore have no source of their own, and ImmagineAboutBox is the
# application icon (orvanta.svg) drawn at 64 x 64.
set -eu

src=$(cd "$(dirname "$0")" && pwd)
out=$(dirname "$src")
work=$(mktemp -d)
trap 'case "$work" in /*/tmp.*) rm -rf -- "$work" ;; esac' EXIT INT TERM

for tool in rsvg-convert convert optipng; do
    command -v "$tool" >/dev/null 2>&1 || { echo "render.sh: $tool is missing" >&2; exit 1; }
done

# draw SOURCE WIDTH HEIGHT -> $work/SOURCE.png (RGBA)
draw() {
    rsvg-convert --width "$2" --height "$3" --format png \
        --output "$work/$1.png" "$src/$1.svg"
}

finish() {
    optipng -quiet -o7 -strip all "$1"
}

transparent() { # NAME WIDTH HEIGHT [SOURCE]
    source=${4:-$1}
    draw "$source" "$2" "$3"
    cp -- "$work/$source.png" "$out/$1.png"
    finish "$out/$1.png"
}

opaque() { # NAME WIDTH HEIGHT [SOURCE]
    source=${4:-$1}
    draw "$source" "$2" "$3"
    convert "$work/$source.png" -background white -alpha remove -alpha off \
        "PNG24:$out/$1.png"
    finish "$out/$1.png"
}

masked() { # NAME MASKNAME WIDTH HEIGHT [SOURCE]
    source=${5:-$1}
    draw "$source" "$3" "$4"
    convert "$work/$source.png" -alpha off "PNG24:$out/$1.png"
    convert "$work/$source.png" -alpha extract -depth 8 \
        -define png:color-type=0 "PNG:$out/$2.png"
    finish "$out/$1.png"
    finish "$out/$2.png"
}

# The 21 pictures of the application.
# Each is also drawn at twice its size as <name>@2x.png (masks alike), which
# the program reads in its place on screens with two pixels a point.
twice() { # KIND NAME [MASKNAME] WIDTH HEIGHT [SOURCE]
    kind=$1
    shift
    if [ "$kind" = masked ]; then
        "$kind" "$1" "$2" "$3" "$4" "${5:-}"
        "$kind" "$1@2x" "$2@2x" $(($3 * 2)) $(($4 * 2)) "${5:-$1}"
    else
        "$kind" "$1" "$2" "$3" "${4:-}"
        "$kind" "$1@2x" $(($2 * 2)) $(($3 * 2)) "${4:-$1}"
    fi
}

twice transparent StatoOFF                            72  72
twice transparent StatoON                             72  72
twice masked      DockOn      DockOnMask             128 128
twice masked      DockOFF     DockOFFMask            128 128
twice transparent UpdateCheck                         64  64
twice transparent ImmagineAboutBox                    64  64 orvanta
twice transparent alert                               16  16
twice transparent spunta                              16  16
twice transparent lente                               16  16
twice transparent elimina                             16  16
twice opaque      logopaypal                          64  32
twice opaque      logoccElectron                      37  24
twice opaque      logoccVisa                          37  24
twice opaque      logoccMC                            37  24
twice transparent iconasitoweb                        16  16
twice masked      statusitem_image_on  statusitem_image_on_mask   22 22
twice masked      statusitem_image_off statusitem_image_off_mask  22 22

# The status-bar images at twice their size, for high-density screens and trays
# with bigger slots (not among the 21: no accessor, read by the status-bar menu).
masked      statusitem_image_on_2x  statusitem_image_on_mask_2x  44 44 statusitem_image_on
masked      statusitem_image_off_2x statusitem_image_off_mask_2x 44 44 statusitem_image_off

# The application icon: the vector file itself and a 256 x 256 rendering.
cp -- "$src/orvanta.svg" "$out/orvanta.svg"
transparent orvanta                            256 256

echo "render.sh: pictures written to $out"
