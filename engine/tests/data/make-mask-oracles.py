#!/usr/bin/python3
# Builds mask-oracles.tsv: (format, value) pairs with the text that LibreOffice
# shows for them (a sheet written with xlwt, saved by LibreOffice as CSV "as
# shown") and the text of npm ssf. Run from this folder; needs soffice, node.
import csv, json, os, subprocess, sys, tempfile
import xlwt

FORMATS = {
    "0": [0, 1, 2.5, -2.5, 1234567.4, 0.49],
    "0.00": [0, 0.125, -0.125, 3.14159, 1e6, -0.004],
    "#,##0": [0, 999, 1000, -1234567, 12345678.9],
    "#,##0.00": [1234567.891, -5, 0.005, 1000000],
    "00000": [42, 123456, 0],
    "000.0": [1.25, 12.35, 9999.99],
    "#": [5, 0.4, 123],
    "#.##": [3.14159, 10.5, 2.1],
    "0%": [0.256, 1, -0.5, 0.0049],
    "0.00%": [0.12345, 1.5, -0.00125],
    "0,": [1234567, 999, 1500],
    "#,##0.0,,": [123456789, 1500000],
    "0.00E+00": [1234, 0.000125, -98765, 1, 1e100],
    "##0.0E+0": [12345, 0.5],
    "0.0E-00": [1234, 0.001],
    "$#,##0.00": [1234.5, 0, 0.126],
    "$#,##0_);($#,##0)": [1234, -1234, 0],
    "#,##0_);[Red](#,##0)": [5000, -5000],
    "#,##0.00;[Red]-#,##0.00": [1.5, -1.5, 0],
    "0.00;(0.00);\"zero\"": [5, -5, 0],
    "0;-0;\"-\"": [3, -3, 0],
    "\"Total: \"0": [3, 12.7],
    "0\" units\"": [4, 1000],
    "0\\ \"kg\"": [2.5, 80],
    "\\$0.00": [2.5, 19.999],
    "(000) 000-0000": [5551234567],
    "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)": [1234, -1234],
    "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)": [1234.567, -0.5],
    "[Blue]0.0": [2, 7.77],
    "0.0;[Red]0.0": [-4.25, 4.25],
    "@": [12.5],
    "General": [0.25, 1234567, 0.1],
    "m/d/yy": [36526, 44000, 60000.75],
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
    "h:mm AM/PM": [0.5, 0.75, 0, 0.999, 0.25],
    "h:mm:ss AM/PM": [0.5, 0.1, 0.6666666666666666],
    "h:mm": [0.5, 0.75, 0.0104166666667, 1.5],
    "h:mm:ss": [0.5, 0.3333333333333333, 0.999988425925926],
    "hh:mm:ss": [0.04, 0.5],
    "m/d/yy h:mm": [36526.5, 44000.25, 40000.1],
    "yyyy-mm-dd hh:mm:ss": [36526.75, 45292.0416666667],
    "mm:ss": [0.0104166666667, 0.000694444444444],
    "[h]:mm:ss": [1.5, 2.25, 0.5, 10],
    "[h]:mm": [0.53, 1.75, 3.0104166666667],
    "[h]": [0.52, 0.53, 2.5],
    "[mm]:ss": [0.0416666666667, 0.25],
    "[ss]": [0.000694444444444, 0.01],
    "mm:ss.0": [0.000868055555556, 0.0000115740740741],
    "hh:mm:ss.00": [0.5000057870370370, 0.25],
    "h AM/PM": [0.1, 0.9],
    "h:mm a/p": [0.3, 0.8],
    "d": [36526, 36550],
    "dd": [36526],
    "m": [36526, 36900],
    "mm": [36526, 36900],
    "mmm": [36526, 36900],
    "mmmm": [36526, 36900],
    "yyyy": [36526, 2958465],
    "dd mmm yyyy hh:mm": [43831.999, 40000.5],
    "0.000": [0.0005, 2.0005, 1.23456],
    "0.0000000000": [1.0 / 3, 2.0 / 3],
    "#,##0.000": [0.0015, 123456.0005],
    "?": [5, 0],
    "0.0??": [1.25, 1.2],
    "#,##0.00 \"EUR\"": [1234.56, -99.5],
    "0;(0)": [-0.4, 0.4, -7],
    "#,##0.00;-#,##0.00;\"nil\"": [0, -0.001, 12],
    "[$-409]h:mm:ss AM/PM": [0.75, 0.2],
    "hh:mm am/pm": [0.25, 0.75, 0.55],
    "h:m:s": [0.3, 0.000705, 0.5104],
    "[s].00": [0.0000123, 0.5],
}

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    cases = [(f, v) for f, vs in FORMATS.items() for v in vs]
    work = tempfile.mkdtemp()
    book = xlwt.Workbook()
    sheet = book.add_sheet("masks")
    styles = {}
    for row, (fmt, value) in enumerate(cases):
        if fmt not in styles:
            st = xlwt.XFStyle()
            st.num_format_str = fmt
            styles[fmt] = st
        sheet.write(row, 0, value, styles[fmt])
    src = os.path.join(work, "masks.xls")
    book.save(src)
    subprocess.run(["soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + work + "/profile",
                    "--convert-to", "csv:Text - txt - csv (StarCalc):9,34,76,1,,1033,false,true,true",
                    "--outdir", work, src], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(work, "masks.csv"), encoding="utf-8") as f:
        shown = [line.rstrip("\n") for line in f]
    node = ("const SSF=require(process.argv[1]+'/ssf');const c=JSON.parse(require('fs').readFileSync(0));"
            "console.log(JSON.stringify(c.map(([f,v])=>{try{return SSF.format(f,v)}catch(e){return '#ERR'}})));")
    ssf = json.loads(subprocess.run(["node", "-e", node, os.path.join(here, "../../../tools/npm/node_modules")],
                                    input=json.dumps(cases), capture_output=True, text=True, check=True).stdout)
    with open(os.path.join(here, "mask-oracles.tsv"), "w", encoding="utf-8", newline="") as out:
        out.write("# format\tvalue\tlibreoffice\tssf\n")
        for (fmt, value), lo, s in zip(cases, shown, ssf):
            out.write("%s\t%r\t%s\t%s\n" % (fmt, float(value), lo, s))
    print(len(cases), "cases")

main()
