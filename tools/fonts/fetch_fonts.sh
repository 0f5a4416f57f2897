#!/usr/bin/env bash
# Rebuilds the editor's typefaces (SIL Open Font Licence) in resources/fonts/ from pinned npm
# packages, with their licence texts. A maintainer's step: the build embeds the committed files and
# never runs this.
#
# Each package is pinned by version and by the sha256 of its tarball; the conversion keeps every
# timestamp of the source, so the same packages give the same bytes on any machine. The script ends
# by checking its output against tools/fonts/fonts.sha256 (written by Debian 12's
# python3-fonttools 4.38; another fontTools version may lay tables out differently and fails that
# check: the fonts then still work, but are not the committed bytes).
#
# Needs npm and Debian's python3-fonttools with python3-brotli; installs them with apt-get when
# missing. FONTS_OUT=<folder> writes somewhere else (to compare two runs).
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
out="${FONTS_OUT:-$root/resources/fonts}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

need=()
command -v npm >/dev/null || need+=(npm)
/usr/bin/python3 -c 'import fontTools, brotli' 2>/dev/null || need+=(python3-fonttools python3-brotli)
if [ "${#need[@]}" -gt 0 ]; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

fetch() # package version sha256
{
    local tarball="fontsource-$1-$2.tgz"
    (cd "$work" && npm pack --silent --cache "$work/npm-cache" "@fontsource/$1@$2" >/dev/null)
    echo "$3  $work/$tarball" | sha256sum --check --quiet \
        || { echo "fetch_fonts: @fontsource/$1@$2 is not the pinned tarball" >&2; exit 1; }
    mkdir -p "$work/$1"
    tar xzf "$work/$tarball" -C "$work/$1"
}

fetch oxanium        5.3.0 01073528602b3806b9a8015eb902c9ab7efd738afdc7c98562554fc1b408eb5e
fetch sometype-mono  5.3.0 ed6842621b9c4db5be7d34159bc7aa064f36089725e64ebae24bdd25f51dae94
fetch michroma       5.3.0 8e4b794f563bc85a5ffc59287fb46fd17ea1990f601b7abe172f8a5389a701ec
fetch noto-sans-math 5.3.0 8f6894fffd5863699e279c669d6eae9d3a1218cc9e20aed84efb64a98aee03d8

# convert source.woff2 target.ttf family style: WOFF2 to TrueType, named after its own family and
# weight (the static instances carry the variable font's names, such as "Oxanium ExtraLight").
convert()
{
    /usr/bin/python3 - "$@" <<'PY'
import sys
from fontTools.ttLib import TTFont
source, target, family, style = sys.argv[1:5]
font = TTFont(source, recalcTimestamp=False)
font.flavor = None
names = font["name"]
full = family if style == "Regular" else family + " " + style
names.setName(full, 1, 3, 1, 0x409)
names.setName("Regular", 2, 3, 1, 0x409)
names.setName(family + " " + style, 4, 3, 1, 0x409)
names.setName(family.replace(" ", "") + "-" + style, 6, 3, 1, 0x409)
names.setName(family, 16, 3, 1, 0x409)
names.setName(style, 17, 3, 1, 0x409)
font.save(target)
PY
}

# face package weight name family style: the latin subset is the face; the latin-ext subset of the
# same weight goes beside it and the typeface merges it in.
face()
{
    local files="$work/$1/package/files"
    convert "$files/$1-latin-$2-normal.woff2" "$out/$3.ttf" "$4" "$5"
    convert "$files/$1-latin-ext-$2-normal.woff2" "$out/$3-LatinExt.ttf" "$4" "$5"
}

face oxanium       500 Oxanium-Medium        Oxanium         Medium
face oxanium       600 Oxanium-SemiBold      Oxanium         SemiBold
face sometype-mono 400 SometypeMono-Regular  "Sometype Mono" Regular
face sometype-mono 500 SometypeMono-Medium   "Sometype Mono" Medium
face michroma      400 Michroma-Regular      Michroma        Regular

# The symbols the faces lack (arrows, "∞", "≤", "≥", the thin space, ...): general punctuation,
# arrows and mathematical operators of Noto Sans Math, outlines only.
convert "$work/noto-sans-math/package/files/noto-sans-math-latin-400-normal.woff2" \
        "$work/NotoSansMath.ttf" "Noto Sans Math" Regular
/usr/bin/python3 -m fontTools.subset "$work/NotoSansMath.ttf" \
    --unicodes="U+2000-206F,U+2190-21FF,U+2200-22FF" \
    --layout-features= --no-hinting --notdef-outline --name-IDs='*' \
    --output-file="$out/NotoSansMath-Symbols.ttf"

cp "$work/oxanium/package/LICENSE" "$out/Oxanium-LICENSE.txt"
cp "$work/sometype-mono/package/LICENSE" "$out/SometypeMono-LICENSE.txt"
cp "$work/michroma/package/LICENSE" "$out/Michroma-LICENSE.txt"
cp "$work/noto-sans-math/package/LICENSE" "$out/NotoSansMath-LICENSE.txt"

(cd "$out" && sha256sum --check --quiet "$root/tools/fonts/fonts.sha256") \
    || { echo "fetch_fonts: the output differs from tools/fonts/fonts.sha256" >&2; exit 1; }
echo "fetch_fonts: $out holds the pinned fonts"
