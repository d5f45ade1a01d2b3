#!/usr/bin/env bash
# The README says which limits the Xtras set of their own, and why the
# spreadsheet Xtra is not safe for Shockwave: readme_limits.sh README.md
set -u
limits=$(sed -n '/^## Limits the Xtras set of their own/,/^## /p' "$1")
shockwave=$(sed -n '/^## The spreadsheet Xtra and Shockwave/,/^## /p' "$1")
fail=0
for want in '2 to 1,000,000 points' 'nest at most 256 deep' 'at most 64 deep' '256 MiB' 'FindAndReplaceAll'; do
  grep -qF -- "$want" <<<"$limits" || { echo "README limits section lacks: $want"; fail=1; }
done
for want in 'not safe for Shockwave' 'any file' 'any address'; do
  grep -qF -- "$want" <<<"$shockwave" || { echo "README Shockwave section lacks: $want"; fail=1; }
done
exit $fail
