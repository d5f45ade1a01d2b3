#!/usr/bin/python3
# Writes the LibreOffice fixtures of the sheets and reader tests: a flat
# OpenDocument spreadsheet with several sheets, a formula filled down over
# 1000 rows, an array formula, merged cells, rich text and Unicode text,
# converted by LibreOffice (headless) to BIFF8.
# Run from this folder: /usr/bin/python3 make-book-fixtures.py
import os, subprocess, tempfile

rows = []
for r in range(1, 1001):
    rows.append('<table:table-row><table:table-cell office:value-type="float" office:value="%d"/>'
                '<table:table-cell table:formula="of:=[.A%d]*2" office:value-type="float" office:value="%d"/>'
                '</table:table-row>' % (r, r, 2 * r))
first = ''.join(rows)
second = (
    '<table:table-row>'
    '<table:table-cell office:value-type="string"><text:p>Grüße ☃ 日本</text:p></table:table-cell>'
    '<table:table-cell table:number-columns-spanned="2" table:number-rows-spanned="2" office:value-type="string">'
    '<text:p>merged</text:p></table:table-cell><table:covered-table-cell/>'
    '<table:table-cell office:value-type="string"><text:p>plain <text:span text:style-name="T1">bold</text:span> end</text:p></table:table-cell>'
    '</table:table-row>'
    '<table:table-row><table:table-cell office:value-type="boolean" office:boolean-value="true"/>'
    '<table:covered-table-cell/><table:covered-table-cell/>'
    '<table:table-cell table:formula="of:=1/0" office:value-type="float" office:value="0"/></table:table-row>'
    '<table:table-row>'
    '<table:table-cell table:formula="of:=[.E4:.E6]*10" table:number-matrix-columns-spanned="1" '
    'table:number-matrix-rows-spanned="3" office:value-type="float" office:value="10"/>'
    '<table:table-cell table:formula="of:=&quot;a&quot;&amp;&quot;b&quot;" office:value-type="string" office:string-value="ab"><text:p>ab</text:p></table:table-cell>'
    '<table:table-cell/><table:table-cell/><table:table-cell office:value-type="float" office:value="1"/></table:table-row>'
    '<table:table-row><table:table-cell office:value-type="float" office:value="20"/>'
    '<table:table-cell/><table:table-cell/><table:table-cell/><table:table-cell office:value-type="float" office:value="2"/></table:table-row>'
    '<table:table-row><table:table-cell office:value-type="float" office:value="30"/>'
    '<table:table-cell/><table:table-cell/><table:table-cell/><table:table-cell office:value-type="float" office:value="3"/></table:table-row>'
)
doc = '''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles><style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style></office:automatic-styles>
<office:body><office:spreadsheet>
<table:table table:name="Filled">%s</table:table>
<table:table table:name="Mixed">%s</table:table>
<table:table table:name="Ünicode"><table:table-row><table:table-cell office:value-type="float" office:value="-0.5"/></table:table-row></table:table>
</office:spreadsheet></office:body></office:document>''' % (first, second)

here = os.path.dirname(os.path.abspath(__file__))
with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, 'libreoffice-book.fods')
    with open(src, 'w', encoding='utf-8') as f:
        f.write(doc)
    for name, flt in (('libreoffice-book.xls', 'MS Excel 97'),):
        out = os.path.join(tmp, 'out')
        os.makedirs(out, exist_ok=True)
        subprocess.run(['soffice', '-env:UserInstallation=file://' + tmp + '/profile', '--headless',
                        '--convert-to', 'xls:' + flt, '--outdir', out, src], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.replace(os.path.join(out, 'libreoffice-book.xls'), os.path.join(here, name))
