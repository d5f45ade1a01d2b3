#!/usr/bin/env bash
# A library and a curve file in a folder named outside ASCII, typed in UTF-8
# as a terminal gives them: the Xtras take the names in the host's code page
# and open the files. The curve file starts with a UTF-8 byte-order mark.
# Usage: non-ascii-names.sh XTRAHOST XTRA_FOLDER KAVECHO_LIBRARY
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/Möbel"
cp "$3" "$tmp/Möbel/libx.so"
printf '\xef\xbb\xbf<a>1,2,3</a>\n' > "$tmp/Möbel/kürve.xml"
cd "$tmp"
got=$("$1" --xtras "$2" -e 'x = new(xtra "kavCallSpan")' -e 'put x.kavcDllLoad("./Möbel/libx.so")' -e 'r = []' \
  -e 'put x.kavcCallDllFun("ke_answer", "", [], "d", r)' -e 'put r' \
  -e 'b = new(xtra "kavBezierCurve")' -e 'put b.kavcReadBezierXMLFileLinear("Möbel/kürve.xml")' 2>&1)
want='-- 0
-- 0
-- [42]
-- vector(1.0000, 2.0000, 3.0000)'
[ "$got" = "$want" ] && exit 0
echo "got:"; echo "$got"; echo "wanted:"; echo "$want"
exit 1
