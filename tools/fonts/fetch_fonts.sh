#!/usr/bin/env bash
# Fetches the editor's typefaces (SIL Open Font Licence) from the npm registry and writes them as
# TrueType files, with their licence texts, into resources/fonts/. Needs npm and Debian's
# python3-fonttools with python3-brotli. The build embeds the committed files; run this only to
# refresh them.
set -euo pipefail
cd "$(dirname "$0")/../.."
out="$PWD/resources/fonts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fetch() # package version
{
    (cd "$work" && npm pack --silent "@fontsource/$1@$2" >/dev/null && mkdir -p "$1" && tar xzf fontsource-"$1"-"$2".tgz -C "$1")
}

convert() # package weight output-name family style
{
    /usr/bin/python3 - "$work/$1/package/files/$1-latin-$2-normal.woff2" "$out/$3" "$4" "$5" <<'PY'
import sys
from fontTools.ttLib import TTFont
source, target, family, style = sys.argv[1:5]
font = TTFont(source)
font.flavor = None
# The static instances carry the variable font's names ("Oxanium ExtraLight"); name each file
# after its own family and weight.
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

fetch oxanium 5.3.0
fetch sometype-mono 5.3.0
fetch michroma 5.3.0

convert oxanium 500 Oxanium-Medium.ttf Oxanium Medium
convert oxanium 600 Oxanium-SemiBold.ttf Oxanium SemiBold
convert sometype-mono 400 SometypeMono-Regular.ttf "Sometype Mono" Regular
convert sometype-mono 500 SometypeMono-Medium.ttf "Sometype Mono" Medium
convert michroma 400 Michroma-Regular.ttf Michroma Regular

cp "$work/oxanium/package/LICENSE" "$out/Oxanium-LICENSE.txt"
cp "$work/sometype-mono/package/LICENSE" "$out/SometypeMono-LICENSE.txt"
cp "$work/michroma/package/LICENSE" "$out/Michroma-LICENSE.txt"
