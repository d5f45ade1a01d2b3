#!/bin/sh
# Makes libreoffice-biff8.xls: a small BIFF8 workbook written by LibreOffice,
# with its summary-information streams beside the record stream. Run by hand;
# the result is committed so that the tests need no office suite start-up.
set -e
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
printf 'name,value\nalpha,1\nb\303\251ta,2.5\ngamma,=B2+B3\n' > "$tmp/libreoffice-biff8.csv"
soffice --headless -env:UserInstallation=file://$tmp/profile \
  --convert-to 'xls:MS Excel 97' --outdir "$tmp" "$tmp/libreoffice-biff8.csv" >/dev/null 2>&1
cp "$tmp/libreoffice-biff8.xls" "$here/libreoffice-biff8.xls"
