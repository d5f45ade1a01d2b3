#!/bin/sh
# Writes cp1251-gnumeric.xls: an Excel 5.0 workbook in code page 1251 with
# Cyrillic texts (some of them in the bytes 0x80-0x9F), a Cyrillic font name,
# sheet name, number format, header and formula text. LibreOffice turns the
# spreadsheet below into xlsx; Gnumeric, run in a Russian locale built for the
# occasion, writes it as Excel 5.0 in that locale's code page.
# Run from this folder: sh make-cp1251-fixture.sh
set -e
here=$(pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/cp1251.fods" <<'DOC'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:font-face-decls><style:font-face style:name="Шрифт Ђ" svg:font-family="Шрифт Ђ"/></office:font-face-decls>
<office:styles>
<number:number-style style:name="N1"><number:number number:decimal-places="0" number:min-integer-digits="1"/><number:text> руб.</number:text></number:number-style>
</office:styles>
<office:automatic-styles>
<style:style style:name="ce1" style:family="table-cell"><style:text-properties style:font-name="Шрифт Ђ" fo:font-weight="bold"/></style:style>
<style:style style:name="ce2" style:family="table-cell" style:data-style-name="N1"/>
<style:page-layout style:name="pm1"/>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="pm1"><style:header><text:p>Отчёт — «Ђ»</text:p></style:header></style:master-page></office:master-styles>
<office:body><office:spreadsheet>
<table:table table:name="Лист Ђ">
<table:table-row><table:table-cell table:style-name="ce1" office:value-type="string"><text:p>Привет, мир — Ђђ</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Ёжик „…“ №</text:p></table:table-cell><table:table-cell table:style-name="ce2" office:value-type="float" office:value="1500"/></table:table-row>
<table:table-row><table:table-cell table:formula="of:=&quot;Ђ-&quot;&amp;[.B1]" office:value-type="string" office:string-value="Ђ-Ёжик „…“ №"><text:p>Ђ-Ёжик „…“ №</text:p></table:table-cell></table:table-row>
</table:table>
</office:spreadsheet></office:body></office:document>
DOC
soffice -env:UserInstallation=file://$tmp/profile --headless --convert-to xlsx --outdir "$tmp" "$tmp/cp1251.fods" >/dev/null 2>&1
mkdir "$tmp/locale"
localedef -i ru_RU -f UTF-8 "$tmp/locale/ru_RU.UTF-8"
LOCPATH="$tmp/locale" LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 \
  ssconvert --export-type=Gnumeric_Excel:excel_biff7 "$tmp/cp1251.xlsx" "$here/cp1251-gnumeric.xls" >/dev/null 2>&1
