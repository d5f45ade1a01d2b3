#!/usr/bin/env bash
# The README's platform section for the DLL-call Xtra names what a script
# written for the Windows host must know here: readme_check.sh README.md
set -u
section=$(sed -n '/^## Platform adaptations of the DLL-call Xtra/,/^## /p' "$1")
fail=0
for want in 'format letter `P`' 'take 8 bytes' 'Tab is a separator' "system loader's search" \
            'never in the current folder' 'message 61' 'message 62' 'message 49' 'Out of reach'; do
  grep -qF -- "$want" <<<"$section" || { echo "README platform section lacks: $want"; fail=1; }
done
exit $fail
