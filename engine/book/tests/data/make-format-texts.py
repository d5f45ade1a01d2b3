#!/usr/bin/python3
# Builds format-texts.tsv: what a cell shows for (number format, value) pairs,
# by LibreOffice (the text of a formatted cell through UNO, cell.getString(), of
# a workbook written here from the public SpreadsheetML format) and by npm ssf.
# Rows where the two agree are the expectations; rows where they differ are kept
# as comment lines ("#!") for the reader. Formats are codes, or "id:N" for the
# built-in format N (a cell style naming the id without a format code).
# Run from anywhere; needs soffice, python3-uno and tools/npm (npm install).
import json, os, shutil, subprocess, sys, tempfile, time, zipfile
from xml.sax.saxutils import escape

NUMBERS = [0, 1, -1, 0.5, -0.5, 1.5, -1.5, 0.25, 3.14159, -2.75, 1234.5678, -1234.5678, 0.001, 1000000.5,
           12345678.9, 0.0049]
DATES = [0.678472222222222, 0.5, 0.999994212962963, 1.5, 36526, 36526.678472222222, 45000.999999, 60, 61,
         2.25, 0.000868055555556, 44197.25]

FORMATS = {}
for i in list(range(0, 14)) + [37, 38, 39, 40, 41, 42, 43, 44, 48, 49]:
    FORMATS["id:%d" % i] = NUMBERS
for i in list(range(14, 23)) + [45, 46, 47]:
    FORMATS["id:%d" % i] = DATES
# Ids 23 to 36 are kept for East Asian formats; elsewhere they show as General.
for i in range(23, 37):
    FORMATS["id:%d" % i] = [1.5, 36526.25, -2]
# The codes of built-in formats 14 ("m/d/yy") and 22 ("m/d/yy h:mm") are those
# ids in a workbook, which show the locale's short date: they are checked by id.
FORMATS.update({
    # numbers
    "0": [0, 1, 2.5, -2.5, 1234567.4, 0.49],
    "0.00": [0, 0.125, -0.125, 3.14159, 1e6, -0.004],
    "#,##0": [0, 999, 1000, -1234567, 12345678.9],
    "#,##0.00": [1234567.891, -5, 0.005, 1000000],
    "00000": [42, 123456, 0],
    "000.0": [1.25, 9999.99],
    "#": [5, 0.4, 123, 0],
    "#.##": [3.14159, 10.5, 2.1, 0.5],
    "#,###": [0, 5, 1234567],
    "?": [5, 0],
    "??.??": [1.5, 12.345, 0.5],
    "0.0??": [1.25, 1.2, 1.23456],
    "0.000": [0.0005, 2.0005, 1.23456],
    "0.0000000000": [1.0 / 3, 2.0 / 3],
    "#,##0.000": [0.0015, 123456.0005],
    # percent, scaling, scientific
    "0%": [0.256, 1, -0.5, 0.0049],
    "0.00%": [0.12345, 1.5, -0.00125],
    "0,": [1234567, 999, 1500],
    "#,##0,": [1234567, 999],
    "0.0,,": [123456789, 1500000],
    "#,##0.0,,": [123456789, 1500000],
    "0.00E+00": [1234, 0.000125, -98765, 1, 1e100, 0],
    "##0.0E+0": [12345, 0.5, 1234567, 0.00012],
    "0.0E-00": [1234, 0.001],
    "0E+0": [5, 12345],
    "#.#E+00": [0.5, 1234.5],
    # literals and currency
    "$#,##0.00": [1234.5, 0, 0.126],
    "\"Total: \"0": [3, 12.7],
    "0\" units\"": [4, 1000],
    "0\\ \"kg\"": [2.5, 80],
    "\\$0.00": [2.5, 19.999],
    "(000) 000-0000": [5551234567],
    "#,##0.00 \"EUR\"": [1234.56, -99.5],
    "[$$-409]#,##0.00": [1234.5, -2],
    "#,##0.00 [$\u20ac-407]": [1234.5],
    "#,##0.00 [$\u20bd-419]": [1234.5, -3],
    "0\"\u4e2a\"": [12],
    "\"\u4ef7\"0.00": [2.5],
    "0\u00b0": [45],
    # padding and fill
    "_(0_)": [5, 12],
    "0_);(0)": [5, -5],
    "#,##0_);[Red](#,##0)": [5000, -5000, 0],
    "$#,##0_);($#,##0)": [1234, -1234, 0],
    "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)": [1234, -1234, 0],
    "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)": [1234.567, -0.5, 0],
    "_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)": [1234.567, -1234.567, 0],
    "* 0": [5],
    "0* ": [5],
    "**0": [5],
    "0*-": [5],
    # sections, colours and conditions
    "#,##0.00;[Red]-#,##0.00": [1.5, -1.5, 0],
    "0.00;(0.00);\"zero\"": [5, -5, 0],
    "0;-0;\"-\"": [3, -3, 0],
    "0;(0)": [-0.4, 0.4, -7],
    "#,##0.00;-#,##0.00;\"nil\"": [0, -0.001, 12],
    "[Blue]0.0": [2, 7.77, -1],
    "0.0;[Red]0.0": [-4.25, 4.25],
    "[Green]0;[Magenta]-0;[Cyan]0": [1, -1, 0],
    "0;;": [5, -5, 0],
    ";;;": [5, -5, 0],
    "0.0;@": [1.5, -1.5, 0],
    "0;@\" text\"": [-2, 2],
    "0.00;-0.00;0.00;@": [-1, 0],
    "[>100]\"big\";[<0]\"neg\";\"small\"": [150, -5, 50],
    "[>=1000]#,##0,\"K\";0": [1500, 999],
    "[<=-1]\"low\" 0;[>=1]\"high\" 0;0.0": [-5, 5, 0.5],
    "[=0]\"none\";0": [0, 3],
    "[<1]0.00;0": [0.5, 5],
    "@": [12.5, -3],
    "General": [0.25, 1234567, 0.1, -5, 123456789012],
    "General\" km\"": [12.5],
    # fractions
    "# ?/?": [0.5, 1.5, 3.14159, -2.25, 0.01, 5, 0.99],
    "# ??/??": [3.14159, 0.333, 1.5, 12.01, -0.7],
    "# ???/???": [3.14159, 0.123456],
    "?/?": [0.5, 1.5, 0.3],
    "??/??": [0.75, 3.14159],
    "# ?/2": [1, 1.5, 0.25, 2.75, 0.3],
    "# ?/4": [0.5, 1.25, 2.1, 0.125],
    "?/8": [0.5, 1.375, 0.2],
    "# ?/8": [0.375, 2.5],
    "# ?/100": [0.25, 1.01, 0.333],
    "# ??/100": [0.25, 3.5],
    "0 ?/?": [0.5, 2],
    # dates
    "d-mmm-yy": [36526, 43831.5, 45000],
    "d-mmm": [36526, 40000],
    "mmm-yy": [36526, 44927],
    "mmmm d, yyyy": [36526, 44197, 45658],
    "dddd": [36526, 36527, 36531, 45000],
    "ddd, mmm d": [36526, 40179],
    "dd/mm/yyyy": [36526, 43100, 73051],
    "yyyy-mm-dd": [36526, 44561, 1000],
    "mmmmm": [36526, 36557, 36951],
    "yy": [36526, 40000],
    "d": [36526, 36550],
    "dd": [36526],
    "m": [36526, 36900],
    "mm": [36526, 36900],
    "mmm": [36526, 36900],
    "mmmm": [36526, 36900],
    "yyyy": [36526, 2958465],
    "dd.mm.yyyy": [36526, 45000],
    "d mmmm yyyy \"at\" h:mm": [44197.75],
    "dd mmm yyyy hh:mm": [43831.999, 40000.5],
    "yyyy-mm-dd hh:mm:ss": [36526.75, 45292.0416666667, 45000.999999],
    "[$-409]mmmm d, yyyy": [36526],
    # times
    "h:mm AM/PM": [0.5, 0.75, 0, 0.999, 0.25],
    "h:mm:ss AM/PM": [0.5, 0.1, 0.6666666666666666],
    "h:mm": [0.5, 0.75, 0.0104166666667, 1.5, 0.678472222222222],
    "h:mm:ss": [0.5, 0.3333333333333333, 0.999988425925926, 0.999994212962963, 0.0000057870370370],
    "hh:mm:ss": [0.04, 0.5],
    "mm:ss": [0.0104166666667, 0.000694444444444, 0.0416666666667],
    "mm:ss.0": [0.000868055555556, 0.0000115740740741, 0.999999],
    "mm:ss.00": [0.000868055555556, 0.00001],
    "hh:mm:ss.000": [0.5000057870370370, 0.25, 0.1234567],
    "h AM/PM": [0.1, 0.9],
    "h:mm a/p": [0.3, 0.8],
    "h:mm A/P": [0.3, 0.8],
    "hh:mm am/pm": [0.25, 0.75],
    "h:m:s": [0.3, 0.000705, 0.5104],
    "[$-409]h:mm:ss AM/PM": [0.75, 0.2],
    # elapsed time
    "[h]:mm:ss": [1.5, 2.25, 0.5, 10, 0.999994212962963, 1.0000057870370370],
    "[h]:mm": [0.53, 1.75, 3.0104166666667],
    "[h]": [0.52, 0.53, 2.5],
    "[hh]:mm": [0.25, 2],
    "[mm]:ss": [0.0416666666667, 0.25, 1],
    "[m]": [0.5, 0.0005],
    "[ss]": [0.000694444444444, 0.01],
    "[s]": [0.5, 0.00001],
    "[h]:mm:ss.0": [1.00000057870370370, 0.5],
    "[mm]:ss.00": [0.00050000578, 0.1],
})

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))


def xlsx(path, cases):
    codes, xfs, styles = {}, [], {}
    for fmt, _ in cases:
        if fmt in styles:
            continue
        if fmt.startswith("id:"):
            num = int(fmt[3:])
        else:
            num = codes.setdefault(fmt, 164 + len(codes))
        styles[fmt] = len(xfs) + 1
        xfs.append(num)
    numfmts = "".join('<numFmt numFmtId="%d" formatCode="%s"/>' % (n, escape(c, {'"': "&quot;"}))
                      for c, n in codes.items())
    cellxfs = '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>' + "".join(
        '<xf numFmtId="%d" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>' % n for n in xfs)
    styles_xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                  '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                  '<numFmts count="%d">%s</numFmts>'
                  '<fonts count="1"><font><sz val="10"/><name val="Arial"/></font></fonts>'
                  '<fills count="2"><fill><patternFill patternType="none"/></fill>'
                  '<fill><patternFill patternType="gray125"/></fill></fills>'
                  '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
                  '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
                  '<cellXfs count="%d">%s</cellXfs>'
                  '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
                  '</styleSheet>') % (len(codes), numfmts, len(xfs) + 1, cellxfs)
    rows = "".join('<row r="%d"><c r="A%d" s="%d"><v>%r</v></c></row>' % (i + 1, i + 1, styles[f], float(v))
                   for i, (f, v) in enumerate(cases))
    sheet = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
             '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
             '<sheetData>%s</sheetData></worksheet>') % rows
    ns_rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                   '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                   '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
                   '</Types>')
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/>'
                   '</Relationships>' % ns_rel)
        z.writestr("xl/workbook.xml",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                   '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="%s">'
                   '<sheets><sheet name="formats" sheetId="1" r:id="rId1"/></sheets></workbook>' % ns_rel)
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
                   '<Relationship Id="rId2" Type="%s/styles" Target="styles.xml"/>'
                   '</Relationships>' % (ns_rel, ns_rel))
        z.writestr("xl/styles.xml", styles_xml)
        z.writestr("xl/worksheets/sheet1.xml", sheet)


def libreoffice_texts(path, count, work):
    import uno
    from com.sun.star.beans import PropertyValue
    pipe = "fmt%d" % os.getpid()
    office = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore", "--nologo",
                               "-env:UserInstallation=file://" + work + "/profile",
                               "--accept=pipe,name=%s;urp;" % pipe],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        ctx = uno.getComponentContext()
        resolver = ctx.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", ctx)
        for _ in range(600):
            try:
                remote = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                time.sleep(0.5)
        else:
            sys.exit("LibreOffice did not start")
        desktop = remote.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", remote)
        hidden = PropertyValue()
        hidden.Name, hidden.Value = "Hidden", True
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (hidden,))
        sheet = doc.Sheets.getByIndex(0)
        texts = [sheet.getCellByPosition(0, r).getString() for r in range(count)]
        doc.close(True)
        try:
            desktop.terminate()
        except Exception:
            pass
        return texts
    finally:
        try:
            office.wait(timeout=30)
        except subprocess.TimeoutExpired:
            office.kill()


def ssf_texts(cases):
    node = ("const SSF=require(process.argv[1]+'/ssf');const c=JSON.parse(require('fs').readFileSync(0));"
            "console.log(JSON.stringify(c.map(([f,v])=>{try{return SSF.format(f.startsWith('id:')?"
            "+f.slice(3):f,v)}catch(e){return '#ERR'}})));")
    out = subprocess.run(["node", "-e", node, os.path.join(ROOT, "tools/npm/node_modules")],
                         input=json.dumps(cases), capture_output=True, text=True, check=True).stdout
    return json.loads(out)


def main():
    cases = [(f, float(v)) for f, vs in FORMATS.items() for v in vs]
    work = tempfile.mkdtemp(prefix="format-texts-")
    try:
        path = os.path.join(work, "formats.xlsx")
        xlsx(path, cases)
        lo = libreoffice_texts(path, len(cases), work)
        ssf = ssf_texts(cases)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    agreed = 0
    with open(os.path.join(HERE, "format-texts.tsv"), "w", encoding="utf-8", newline="") as out:
        out.write("# Made by make-format-texts.py: format (code, or id:N for a built-in id), value, the text\n"
                  "# that LibreOffice and npm ssf both show. Lines \"#!\" are cases where they differ:\n"
                  "#! format, value, LibreOffice's text, ssf's text.\n")
        for (fmt, value), a, b in zip(cases, lo, ssf):
            if a == b:
                out.write("%s\t%r\t%s\n" % (fmt, value, a))
                agreed += 1
        for (fmt, value), a, b in zip(cases, lo, ssf):
            if a != b:
                out.write("#!%s\t%r\t%s\t%s\n" % (fmt, value, a, b))
    print("%d cases, %d agreed" % (len(cases), agreed))


if __name__ == "__main__":
    main()
