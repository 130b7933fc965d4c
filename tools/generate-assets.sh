#!/usr/bin/env bash
# Regenerates every picture under resources/ (icons, logos, spinner, example
# template and its layered PSD). Run it by hand after changing a design; the
# build only compiles the committed files.
set -euo pipefail

CONVERT=${CONVERT:-/usr/bin/convert}
SANS_BOLD=/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf
SANS=/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf
SERIF_BOLD=/usr/share/fonts/truetype/liberation/LiberationSerif-Bold.ttf
SERIF=/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf
SERIF_ITALIC=/usr/share/fonts/truetype/liberation/LiberationSerif-Italic.ttf
GLYPH_FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

for f in "$CONVERT" "$SANS_BOLD" "$SANS" "$SERIF_BOLD" "$SERIF" "$SERIF_ITALIC" "$GLYPH_FONT"; do
    [[ -e $f ]] || { echo "missing: $f (see tools/README.md)" >&2; exit 1; }
done

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
IMAGERES=$ROOT/resources/Imageres
DOWNLOADABLE=$ROOT/resources/downloadable
LINUX=$ROOT/resources/linux
mkdir -p "$IMAGERES" "$DOWNLOADABLE" "$LINUX"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# One thread keeps the pixel arithmetic in the same order on every run, and
# no time stamps or comments go into the files, so a re-run gives the same bytes.
export MAGICK_THREAD_LIMIT=1
PNG_OUT=(-strip -define png:exclude-chunks=date,time,tEXt,zTXt,iTXt -define png:compression-level=9)

INK='#3c3c3c'
ACCENT='#8a4516'
ACCENT_LIGHT='#b5652d'
ACCENT_DARK='#6a300e'

# A flat single-colour glyph: drawn white on black at 512 x 512 (coordinates
# below are in that space), averaged down to the target size and used as the
# alpha of a plain colour, so small sizes stay crisp but smooth.
glyph() {
    local out=$1 size=$2 colour=$3
    shift 3
    "$CONVERT" -size 512x512 xc:black -fill white -stroke none "$@" \
        -colorspace Gray -filter Box -resize "${size}x${size}" \
        -background "$colour" -alpha shape "${PNG_OUT[@]}" "PNG32:$out"
}

glyph "$IMAGERES/checked.png" 128 "$INK" \
    -fill none -stroke white -strokewidth 76 \
    -draw "stroke-linecap round stroke-linejoin round polyline 92,272 204,384 420,148"

glyph "$IMAGERES/cert.png" 128 "$INK" \
    -fill none -stroke white -strokewidth 44 \
    -draw "roundrectangle 44,92 468,392 36,36" \
    -strokewidth 36 -draw "stroke-linecap round line 124,180 388,180" \
    -draw "stroke-linecap round line 124,252 276,252" \
    -stroke none -fill black -draw "circle 364,356 364,460" \
    -fill white -draw "circle 364,356 364,432" \
    -draw "polygon 318,410 318,500 364,468 410,500 410,410"

glyph "$IMAGERES/file.png" 128 "$INK" \
    -fill none -stroke white -strokewidth 44 \
    -draw "stroke-linejoin round polygon 100,40 316,40 420,144 420,472 100,472" \
    -draw "stroke-linejoin round polyline 300,40 300,160 420,160" \
    -strokewidth 40 -draw "stroke-linecap round line 176,268 344,268" \
    -draw "stroke-linecap round line 176,360 344,360"

glyph "$IMAGERES/download.png" 128 "$INK" \
    -fill none -stroke white -strokewidth 60 \
    -draw "stroke-linecap round line 256,52 256,316" \
    -draw "stroke-linecap round stroke-linejoin round polyline 136,204 256,324 376,204" \
    -draw "stroke-linecap round stroke-linejoin round polyline 68,316 68,444 444,444 444,316"

glyph "$IMAGERES/settings.png" 128 "$INK" \
    -draw "circle 256,256 256,82" \
    -draw "translate 256,256 roundrectangle -50,-236 50,236 16,16" \
    -draw "translate 256,256 rotate 45 roundrectangle -50,-236 50,236 16,16" \
    -draw "translate 256,256 rotate 90 roundrectangle -50,-236 50,236 16,16" \
    -draw "translate 256,256 rotate 135 roundrectangle -50,-236 50,236 16,16" \
    -fill black -draw "circle 256,256 256,182"

glyph "$IMAGERES/info.png" 128 "$INK" \
    -draw "circle 256,256 256,24" \
    -fill black -draw "circle 256,148 256,110" \
    -draw "roundrectangle 222,212 290,400 20,20"

glyph "$IMAGERES/generateai.png" 128 "$INK" \
    -draw "path 'M 212,84 Q 232,272 404,292 Q 232,312 212,496 Q 192,312 20,292 Q 192,272 212,84 Z'" \
    -draw "path 'M 404,20 Q 414,104 492,114 Q 414,124 404,208 Q 394,124 316,114 Q 394,104 404,20 Z'"

glyph "$IMAGERES/start.png" 16 "$INK" \
    -fill none -stroke white -strokewidth 84 \
    -draw "stroke-linecap round stroke-linejoin round polyline 328,84 168,256 328,428"

glyph "$IMAGERES/check.png" 16 white \
    -fill none -stroke white -strokewidth 72 \
    -draw "stroke-linecap round stroke-linejoin round polyline 104,268 212,376 412,152"

# The unchecked indicator is grey; a white well inside it reads as an empty box.
glyph "$IMAGERES/uncheckedw.png" 16 white \
    -draw "roundrectangle 64,64 448,448 72,72"

# Application icon: a white certificate with a seal on a warm brown tile.
# The same drawing is resources/linux/brevanto.svg, the scalable icon.
APP_ICON=(
    \( -size 512x512 "gradient:$ACCENT_LIGHT-$ACCENT_DARK" \)
    \( -size 512x512 xc:black -fill white -draw "roundrectangle 16,16 496,496 104,104" \)
    -alpha off -compose CopyOpacity -composite -compose Over
    -fill white -draw "roundrectangle 104,136 408,360 24,24"
    -fill '#d8b894' -draw "roundrectangle 152,188 360,210 11,11"
    -draw "roundrectangle 152,236 292,258 11,11"
    -fill white -draw "circle 340,344 340,424"
    -fill "$ACCENT" -draw "circle 340,344 340,400"
    -draw "polygon 304,390 304,452 340,430 376,452 376,390"
    -fill white -draw "circle 340,344 340,364"
)
"$CONVERT" "${APP_ICON[@]}" \
    -filter Box -resize 256x256 "${PNG_OUT[@]}" "PNG32:$LINUX/brevanto.png"
# The desktop's other sizes (the package installs them in the hicolor theme;
# 256 is brevanto.png above).
mkdir -p "$LINUX/icons"
for size in 16 22 24 32 48 64 128 512; do
    "$CONVERT" "${APP_ICON[@]}" \
        -filter Box -resize "${size}x${size}" "${PNG_OUT[@]}" "PNG32:$LINUX/icons/brevanto-$size.png"
done
"$CONVERT" "$LINUX/brevanto.png" -define png:exclude-chunks=date,time "$IMAGERES/mainico.ico"

# Close-confirmation dialog icon: a question on the accent colour.
"$CONVERT" -size 512x512 xc:none \
    -fill "$ACCENT" -draw "circle 256,256 256,16" \
    -fill white -font "$GLYPH_FONT" -pointsize 380 -gravity center -annotate +0+8 '?' \
    -filter Box -resize 64x64 "${PNG_OUT[@]}" "PNG32:$IMAGERES/dialogicon.png"

# Wide logo for the side bar: the tile and the word mark.
"$CONVERT" -size 1350x200 xc:none \
    \( "$LINUX/brevanto.png" -filter Box -resize 184x184 \) -geometry +8+8 -composite \
    \( -background none -fill "$INK" -font "$SANS_BOLD" -pointsize 150 -kerning 14 label:BREVANTO -trim +repage \) \
    -gravity west -geometry +236+0 -composite \
    "${PNG_OUT[@]}" "PNG32:$IMAGERES/logoexpanded.png"

# Brand logo: a ring mark and the word ORVI.
"$CONVERT" -size 2000x500 xc:none \
    -fill none -stroke "$ACCENT" -strokewidth 64 -draw "circle 250,250 250,86" \
    -stroke none -fill "$INK" -draw "circle 250,250 250,196" \
    \( -background none -fill "$INK" -font "$SANS_BOLD" -pointsize 380 -kerning 40 label:ORVI -trim +repage \) \
    -gravity west -geometry +520+0 -composite \
    "${PNG_OUT[@]}" "PNG32:$IMAGERES/logobrandb.png"

# Activity spinner: twelve spokes whose shade trails the head around the
# circle; 30 frames of 30 ms, the head moving 12 degrees a frame.
frames=()
for ((f = 0; f < 30; f++)); do
    args=()
    for ((i = 0; i < 12; i++)); do
        # Age of spoke i behind the head, 0 (newest) to 359 degrees.
        age=$(((f * 12 - i * 30 + 720) % 360))
        # Darkest at the head, fading to a light grey a full turn behind.
        level=$((60 + (age * (222 - 60)) / 360))
        args+=(-fill "rgb($level,$level,$level)"
            -draw "translate 256,256 rotate $((i * 30 - 90)) roundrectangle 104,-26 236,26 26,26")
    done
    "$CONVERT" -size 512x512 xc:none "${args[@]}" -channel A -threshold 50% +channel \
        "$WORK/spin$(printf %02d "$f").png"
    frames+=("$WORK/spin$(printf %02d "$f").png")
done
"$CONVERT" -dispose background -delay 3 "${frames[@]}" -loop 0 "$IMAGERES/cupertino_activity.gif"

# Example certificate: a design layer (paper, border, seal, name band) and a
# text layer, so the PSD keeps the texts apart from the design.
W=3508
H=2481
PAPER='#fdfbf7'
BAND='#f4ece1'
RULE='#c9a27e'

"$CONVERT" -size ${W}x${H} "xc:$PAPER" \
    -fill none -stroke "$ACCENT" -strokewidth 28 -draw "rectangle 90,90 $((W - 91)),$((H - 91))" \
    -stroke "$RULE" -strokewidth 6 -draw "rectangle 150,150 $((W - 151)),$((H - 151))" \
    -stroke "$RULE" -strokewidth 3 -draw "rectangle 172,172 $((W - 173)),$((H - 173))" \
    -stroke none -fill "$ACCENT" \
    -draw "translate 150,150 rotate 45 rectangle -34,-34 34,34" \
    -draw "translate $((W - 151)),150 rotate 45 rectangle -34,-34 34,34" \
    -draw "translate 150,$((H - 151)) rotate 45 rectangle -34,-34 34,34" \
    -draw "translate $((W - 151)),$((H - 151)) rotate 45 rectangle -34,-34 34,34" \
    -fill "$PAPER" \
    -draw "translate 150,150 rotate 45 rectangle -14,-14 14,14" \
    -draw "translate $((W - 151)),150 rotate 45 rectangle -14,-14 14,14" \
    -draw "translate 150,$((H - 151)) rotate 45 rectangle -14,-14 14,14" \
    -draw "translate $((W - 151)),$((H - 151)) rotate 45 rectangle -14,-14 14,14" \
    -fill "$RULE" -draw "rectangle 1354,786 1684,791" -draw "rectangle 1824,786 2154,791" \
    -fill "$ACCENT" -draw "translate 1754,788 rotate 45 rectangle -18,-18 18,18" \
    -fill "$BAND" -draw "rectangle 554,1050 2953,1149" \
    -fill "$ACCENT" \
    -draw "translate 510,1100 rotate 45 rectangle -16,-16 16,16" \
    -draw "translate 2998,1100 rotate 45 rectangle -16,-16 16,16" \
    -fill "$RULE" -draw "rectangle 854,1161 2653,1164" \
    -fill "$INK" -draw "rectangle 620,1958 1500,1961" -draw "rectangle 2008,1958 2888,1961" \
    -fill none -stroke "$ACCENT" -strokewidth 14 -draw "circle 1754,1930 1754,1790" \
    -stroke "$RULE" -strokewidth 4 -draw "circle 1754,1930 1754,1816" \
    -stroke none -fill "$ACCENT" \
    -draw "polygon 1754,1850 1773,1904 1830,1905 1785,1940 1801,1995 1754,1963 1707,1995 1723,1940 1678,1905 1735,1904" \
    -alpha off "$WORK/design.png"

# Texts: caption above the title, title centred on y 620, the line above the
# name band, the description and the two signature captions.
"$CONVERT" -size ${W}x${H} xc:none -gravity north \
    -font "$SANS" -fill '#6b5a4c' -pointsize 58 -kerning 18 \
    -annotate +0+330 'INSTITUTO DE EDUCACIÓN CONTINUA' \
    -font "$SERIF_BOLD" -fill "$INK" -pointsize 250 -kerning 36 \
    -annotate +0+476 'CONSTANCIA' \
    -font "$SANS" -fill '#5a5a5a' -pointsize 64 -kerning 12 \
    -annotate +0+930 'SE OTORGA LA PRESENTE A' \
    -font "$SERIF_ITALIC" -fill '#4a4a4a' -pointsize 68 -kerning 0 \
    -annotate +0+1290 'por su participación y acreditación satisfactoria del curso' \
    -annotate +0+1380 '«Fundamentos de Diseño Digital», con una duración de 40 horas.' \
    -font "$SERIF" -fill '#5a5a5a' -pointsize 56 \
    -annotate +0+1520 'Ciudad de México, a 14 de marzo de 2025' \
    -font "$SANS_BOLD" -fill "$INK" -pointsize 50 -kerning 6 \
    -annotate -694+1995 'NOMBRE Y FIRMA' -annotate +694+1995 'NOMBRE Y FIRMA' \
    -font "$SANS" -fill '#6b5a4c' -pointsize 48 -kerning 4 \
    -annotate -694+2070 'Coordinación Académica' -annotate +694+2070 'Dirección General' \
    "$WORK/texts.png"

"$CONVERT" "$WORK/design.png" "$WORK/texts.png" -compose Over -composite -alpha off \
    "$WORK/certificate.png"

"$CONVERT" "$WORK/certificate.png" -strip -sampling-factor 1x1 -quality 95 -interlace JPEG \
    "$IMAGERES/template.jpg"

# The PSD: merged image first, then the layers bottom to top.
"$CONVERT" "$WORK/certificate.png" \
    \( "$WORK/design.png" -set label Fondo \) \
    \( "$WORK/texts.png" -set label Textos \) \
    -strip -depth 8 -compress RLE "$DOWNLOADABLE/PlantillaCert.psd"

echo "assets written under $ROOT/resources"
