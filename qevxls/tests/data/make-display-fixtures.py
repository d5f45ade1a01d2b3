#!/usr/bin/python3
# Builds the fixtures of display_check.py: a workbook written here from the
# public SpreadsheetML format (rich strings whose runs start at the first
# character, in the middle and at the end; number formats with characters
# outside Windows-1252; dates in the 1904 system), saved as Excel 97 files by
# LibreOffice (rich-lo.xls, date1904-lo.xls) and by Gnumeric (rich-gnumeric.xls).
# Run from anywhere; needs soffice and ssconvert.
import os, shutil, subprocess, tempfile, zipfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def run_props(font, size, bold=False, italic=False, underline=False, color=None):
    p = "<rPr>"
    if bold:
        p += "<b/>"
    if italic:
        p += "<i/>"
    if underline:
        p += "<u/>"
    p += '<sz val="%d"/>' % size
    if color:
        p += '<color rgb="FF%s"/>' % color
    p += '<rFont val="%s"/></rPr>' % font
    return p


# Each rich string: (text, props) runs; props None is the cell's own font.
RICH = [
    [("Bold", ("Times New Roman", 12, True, False, False, "FF0000")), (" then plain", None)],
    [("plain ", None), ("italic", ("Arial", 10, False, True)), (" and ", None),
     ("under", ("Courier New", 14, False, False, True, "0000FF"))],
    [("\u0416\u0443\u0440\u043d\u0430\u043b", ("Arial", 11, True)), (" \u4e2d\u6587", ("Arial", 10, False, True))],
    [("a", ("Arial", 10, True)), ("b", ("Arial", 10, False, True)), ("c", ("Arial", 10, False, False, True))],
    [("Two", ("Georgia", 16, False, False, False, "008000")), (" words end ", None),
     ("red", ("Arial", 10, True, False, False, "FF0000"))],
]

# Number cells: (value, format code) and date cells of the 1904 book.
NUMBERS = [(1234.5, "#,##0.00\\ [$\u20bd-419]"), (12, "0\"\u4e2a\""), (0.25, "# ?/100")]
DATES = [(0, "yyyy-mm-dd"), (8000.5, "yyyy-mm-dd hh:mm"), (43000.25, "d-mmm-yy h:mm AM/PM")]


def workbook(path, date1904=False, with_rich=True):
    strings = []
    for runs in RICH:
        si = "<si>"
        for text, props in runs:
            si += "<r>%s<t xml:space=\"preserve\">%s</t></r>" % (run_props(*props) if props else "", escape(text))
        strings.append(si + "</si>")
    codes = [c for _, c in NUMBERS + DATES]
    numfmts = "".join('<numFmt numFmtId="%d" formatCode="%s"/>' % (164 + i, escape(c, {'"': "&quot;"}))
                      for i, c in enumerate(codes))
    xfs = '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>' + "".join(
        '<xf numFmtId="%d" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>' % (164 + i)
        for i in range(len(codes)))
    rows = []
    if with_rich:
        for i in range(len(RICH)):
            rows.append('<row r="%d"><c r="A%d" t="s"><v>%d</v></c></row>' % (i + 1, i + 1, i))
    base = len(rows)
    for i, (v, _) in enumerate(NUMBERS + DATES):
        r = base + i + 1
        rows.append('<row r="%d"><c r="A%d" s="%d"><v>%r</v></c></row>' % (r, r, i + 1, float(v)))
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                   '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                   '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
                   '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
                   '</Types>')
        z.writestr("_rels/.rels", '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % REL)
        z.writestr("xl/workbook.xml", '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s" xmlns:r="%s">'
                   '<workbookPr date1904="%d"/><sheets><sheet name="shown" sheetId="1" r:id="rId1"/></sheets></workbook>'
                   % (NS, REL, 1 if date1904 else 0))
        z.writestr("xl/_rels/workbook.xml.rels", '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
                   '<Relationship Id="rId2" Type="%s/styles" Target="styles.xml"/>'
                   '<Relationship Id="rId3" Type="%s/sharedStrings" Target="sharedStrings.xml"/></Relationships>' % (REL, REL, REL))
        z.writestr("xl/styles.xml", '<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="%s">'
                   '<numFmts count="%d">%s</numFmts><fonts count="1"><font><sz val="10"/><name val="Arial"/></font></fonts>'
                   '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
                   '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
                   '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
                   '<cellXfs count="%d">%s</cellXfs></styleSheet>' % (NS, len(codes), numfmts, len(codes) + 1, xfs))
        z.writestr("xl/sharedStrings.xml", '<?xml version="1.0" encoding="UTF-8"?><sst xmlns="%s" count="%d" uniqueCount="%d">%s</sst>'
                   % (NS, len(strings), len(strings), "".join(strings)))
        z.writestr("xl/worksheets/sheet1.xml", '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>'
                   % (NS, "".join(rows)))


def main():
    work = tempfile.mkdtemp(prefix="display-fixtures-")
    try:
        rich = os.path.join(work, "rich.xlsx")
        workbook(rich)
        dates = os.path.join(work, "date1904.xlsx")
        workbook(dates, date1904=True, with_rich=False)
        profile = "-env:UserInstallation=file://" + work + "/profile"
        for src, name in ((rich, "rich-lo"), (dates, "date1904-lo")):
            subprocess.run(["soffice", profile, "--headless", "--norestore", "--convert-to", "xls:MS Excel 97",
                            "--outdir", work, src], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shutil.copy(os.path.join(work, os.path.basename(src)[:-5] + ".xls"), os.path.join(HERE, name + ".xls"))
        subprocess.run(["ssconvert", rich, os.path.join(HERE, "rich-gnumeric.xls")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
