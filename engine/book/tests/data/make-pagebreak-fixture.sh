#!/bin/sh
# Makes pagebreaks-gnumeric5.xls: an Excel 5.0 workbook written by Gnumeric's
# ssconvert with manual page breaks before rows 5 and 21 and before columns D
# and H. Run by hand; the result is committed.
set -e
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/pagebreaks.gnumeric" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<gnm:Workbook xmlns:gnm="http://www.gnumeric.org/v10.dtd">
  <gnm:SheetNameIndex>
    <gnm:SheetName gnm:Cols="256" gnm:Rows="65536">Breaks</gnm:SheetName>
  </gnm:SheetNameIndex>
  <gnm:Sheets>
    <gnm:Sheet>
      <gnm:Name>Breaks</gnm:Name>
      <gnm:MaxCol>7</gnm:MaxCol>
      <gnm:MaxRow>20</gnm:MaxRow>
      <gnm:PrintInformation>
        <gnm:vPageBreaks count="2"><gnm:break pos="3" type="manual"/><gnm:break pos="7" type="manual"/></gnm:vPageBreaks>
        <gnm:hPageBreaks count="2"><gnm:break pos="4" type="manual"/><gnm:break pos="20" type="manual"/></gnm:hPageBreaks>
      </gnm:PrintInformation>
      <gnm:Cells>
        <gnm:Cell Row="0" Col="0" ValueType="60">top left</gnm:Cell>
        <gnm:Cell Row="20" Col="7" ValueType="40">21</gnm:Cell>
      </gnm:Cells>
    </gnm:Sheet>
  </gnm:Sheets>
</gnm:Workbook>
XML
ssconvert --export-type=Gnumeric_Excel:excel_biff7 "$tmp/pagebreaks.gnumeric" "$tmp/out.xls" >/dev/null 2>&1
cp "$tmp/out.xls" "$here/pagebreaks-gnumeric5.xls"
