#!/usr/bin/python3
# Writes the fixture of the writer tests: a workbook whose records the engine
# keeps verbatim (a cell note, a hyperlink, a conditional format, a validation,
# a defined name, an auto-filter) beside cells, converted by LibreOffice
# (headless) to BIFF8.
# Run from this folder: /usr/bin/python3 make-writer-fixture.py
import os, subprocess, tempfile

doc = '''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <style:style style:name="co1" style:family="table-column"><style:table-column-properties style:column-width="1.2in"/></style:style>
 <style:style style:name="ro1" style:family="table-row"><style:table-row-properties style:row-height="0.5in" style:use-optimal-row-height="false"/></style:style>
 <style:style style:name="Red" style:family="table-cell"><style:text-properties fo:color="#ff0000"/></style:style>
 <style:style style:name="ce1" style:family="table-cell"><style:map style:condition="cell-content()&gt;2" style:apply-style-name="Red" style:base-cell-address="Keep.A1"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet>
<table:content-validations>
 <table:content-validation table:name="val1" table:condition="of:cell-content-is-whole-number() and cell-content-is-between(1;10)" table:allow-empty-cell="true" table:base-cell-address="Keep.D1"/>
</table:content-validations>
<table:table table:name="Keep">
 <table:table-column table:style-name="co1"/><table:table-column table:number-columns-repeated="4"/>
 <table:table-row table:style-name="ro1">
  <table:table-cell table:style-name="ce1" office:value-type="float" office:value="1"><office:annotation><text:p>a note</text:p></office:annotation><text:p>1</text:p></table:table-cell>
  <table:table-cell table:style-name="ce1" office:value-type="float" office:value="3"/>
  <table:table-cell office:value-type="string"><text:p><text:a xlink:href="https://example.org/x">link</text:a></text:p></table:table-cell>
  <table:table-cell table:content-validation-name="val1" office:value-type="float" office:value="5"/>
  <table:table-cell table:formula="of:=SUM([.A1:.B1])" office:value-type="float" office:value="4"/>
 </table:table-row>
 <table:table-row><table:table-cell office:value-type="string"><text:p>second</text:p></table:table-cell>
  <table:table-cell office:value-type="float" office:value="2.5"/></table:table-row>
</table:table>
<table:table table:name="Other"><table:table-row><table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row></table:table>
<table:named-expressions><table:named-range table:name="Answer" table:base-cell-address="$Keep.$A$1" table:cell-range-address="$Keep.$A$1:.$B$2"/></table:named-expressions>
<table:database-ranges><table:database-range table:name="__Anonymous_Sheet_DB__0" table:target-range-address="Keep.A1:Keep.E2" table:display-filter-buttons="true"/></table:database-ranges>
</office:spreadsheet></office:body></office:document>'''

here = os.path.dirname(os.path.abspath(__file__))
with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, 'writer-kept-records.fods')
    with open(src, 'w', encoding='utf-8') as f:
        f.write(doc)
    for name, flt in (('writer-kept-records.xls', 'MS Excel 97'),):
        out = os.path.join(tmp, 'out')
        os.makedirs(out, exist_ok=True)
        subprocess.run(['soffice', '-env:UserInstallation=file://' + tmp + '/profile', '--headless',
                        '--convert-to', 'xls:' + flt, '--outdir', out, src], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.replace(os.path.join(out, 'writer-kept-records.xls'), os.path.join(here, name))
