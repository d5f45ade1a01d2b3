#!/usr/bin/python3
# Makes the workbooks whose stored formula results formula_results_check.py
# compares with what the Xtra calculates, gets and saves:
#   logical-text-gnumeric.xls  AND and OR given text directly, written by
#                              python3-xlwt and recalculated and saved by
#                              Gnumeric (ssconvert), whose results it holds.
#   intersection-lo.xls        ranges of one and of two dimensions where one
#                              value is wanted, on the formula's sheet and on
#                              another, written and recalculated by LibreOffice
#                              (headless, through python3-uno).
#   sheet-ranges-lo.xls        ranges of sheets (Sheet1:Sheet3!C1) given to
#                              functions computed here and to others, directly
#                              and through a name, by LibreOffice likewise.
# Run: /usr/bin/python3 make-formula-results-fixtures.py
# (needs python3-xlwt, ssconvert, soffice and python3-uno)
import os, shutil, subprocess, sys, tempfile
import uno
import xlwt

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "engine", "formula", "tests", "tools"))
import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402
from com.sun.star.table import CellAddress  # noqa: E402


def gnumeric_copy(src, name):
    out = os.path.join(os.path.dirname(src), "out-" + name)
    subprocess.run(["ssconvert", "--recalc", "--export-type=Gnumeric_Excel:excel_biff8", src, out], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
    shutil.copy(out, os.path.join(here, name))


tmp = tempfile.mkdtemp()
try:
    wb = xlwt.Workbook(encoding="utf-8")
    s = wb.add_sheet("Logic")
    s.write(0, 2, "1")  # text in a cell
    formulas = ['AND("1",1)', 'OR("x",0)', 'AND("x",FALSE)', 'OR("0",1)', 'AND("1"&"",1)', 'AND("x")',
                'OR("1")', 'AND("x",C1)', 'OR("x",NA())', 'AND(1/0,"x")', 'NOT(AND("1",1))']
    for row, f in enumerate(formulas):
        s.write(row, 0, f)
        s.write(row, 1, xlwt.Formula(f))
    src = os.path.join(tmp, "logical-text.xls")
    wb.save(src)
    gnumeric_copy(src, "logical-text-gnumeric.xls")
finally:
    shutil.rmtree(tmp, ignore_errors=True)


def lo_book(name, sheets, values, formulas):
    """A workbook of LibreOffice's: sheets by name, values and formulas (in
    LibreOffice's syntax) by (sheet, cell), recalculated and saved as BIFF8."""
    with lo_session.office("lofixture") as desktop:
        doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
        doc.Sheets.getByIndex(0).Name = sheets[0]
        for i, n in enumerate(sheets[1:], 1):
            doc.Sheets.insertNewByName(n, i)
        for (sheet, ref), v in values.items():
            cell = doc.Sheets.getByName(sheet).getCellRangeByName(ref)
            if isinstance(v, str):
                cell.String = v
            else:
                cell.Value = v
        for (sheet, ref), f in formulas.items():
            doc.Sheets.getByName(sheet).getCellRangeByName(ref).Formula = f
        doc.calculateAll()
        doc.storeToURL(uno.systemPathToFileUrl(os.path.join(here, name)), (prop("FilterName", "MS Excel 97"),))
        doc.close(True)


values = {}
for r in range(1, 11):
    values[("Here", "A%d" % r)] = r
    values[("Here", "B%d" % r)] = 10 * r
    values[("There", "A%d" % r)] = -r
    values[("There", "B%d" % r)] = -10 * r
    values[("There", "C%d" % r)] = 100 * r
for c in "ABCDEFG":
    for r in (13, 14):
        values[("There", "%s%d" % (c, r))] = "%s%d" % (c, r)
lo_book("intersection-lo.xls", ["Here", "There"], values, {
    # Two dimensions on another sheet: the cell in the formula's row and column.
    ("Here", "A13"): "=+$There.A13:G14", ("Here", "B14"): "=+$There.A13:G14", ("Here", "G13"): "=$There.A13:G14",
    ("Here", "C4"): "=$There.A1:C10*2", ("Here", "C6"): "=ABS($There.A1:D10)",
    ("Here", "C7"): '=IF($There.A1:C10>650;"big";"small")',
    # Outside the rows or the columns: #VALUE!.
    ("Here", "H13"): "=+$There.A13:G14", ("Here", "A20"): "=+$There.A13:G14", ("Here", "F4"): "=$There.A1:B10+1",
    # One column or one row, on the formula's sheet.
    ("Here", "C5"): "=A1:A10*2", ("Here", "C12"): "=A1:A10*2", ("Here", "D1"): "=B1:B10&\"x\"",
    ("Here", "D3"): "=A1:B10*2",
    ("There", "B5"): "=$Here.A1:B10*1", ("There", "A7"): "=$Here.A1:B10", ("There", "D2"): "=$Here.A1:B10",
})

values = {}
for i, name in enumerate(["Sheet1", "Sheet2", "Sheet3"]):
    values[(name, "C1")] = 10 * (i + 1)
    values[(name, "C2")] = "t%d" % i
    values[(name, "C5")] = i
span = "$Sheet1.C1:$Sheet3.C1"
formulas = {
    # Functions computed here that take all values, and ROW and COLUMN.
    "H2": "=COUNT($Sheet1.C1:$Sheet3.C2)", "H3": "=AVERAGE(%s)" % span, "H4": "=MAX(%s)" % span,
    "H5": "=ROW($Sheet1.C5:$Sheet3.C5)", "H8": "=COLUMN($Sheet1.D5:$Sheet3.D5)", "H9": "=AND(%s)" % span,
    "H10": "=SUM($Sheet1.C1:$Sheet3.C2)", "H11": "=MIN(%s)" % span, "H14": "=STDEV(%s)" % span,
    "H15": "=NPV(0.1;%s)" % span, "H19": "=OR(%s)" % span, "H24": "=SUM(Across)*2",
    # Where one value is wanted: #VALUE!, of which ISERROR is TRUE.
    "H6": "=ABS(%s)" % span, "H7": "=%s+1" % span, "H12": "=ISERROR(%s)" % span, "H13": "=IF(%s;1;2)" % span,
    "H16": "=LOOKUP(20;%s)" % span, "H17": "=CONCATENATE(%s)" % span, "H18": "=ISNUMBER(%s)" % span,
    "H23": "=NPV(%s;1)" % span,
    # Functions not computed here keep LibreOffice's results, and so do the cells that use them.
    "H1": "=COUNTA(%s)" % span, "H20": "=COUNTA($Sheet1.C1:$Sheet3.C2)", "H21": "=H1*2",
    "H22": "=VARP(%s)" % span, "H25": "=COUNTA(Across)",
}
with lo_session.office("losheets") as desktop:
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
    doc.Sheets.insertNewByName("Sheet2", 1)
    doc.Sheets.insertNewByName("Sheet3", 2)
    for (sheet, ref), v in values.items():
        cell = doc.Sheets.getByName(sheet).getCellRangeByName(ref)
        if isinstance(v, str):
            cell.String = v
        else:
            cell.Value = v
    doc.NamedRanges.addNewByName("Across", "$Sheet1.$C$1:$Sheet3.$C$1", CellAddress(0, 0, 0), 0)
    for ref, f in formulas.items():
        doc.Sheets.getByName("Sheet1").getCellRangeByName(ref).Formula = f
    doc.calculateAll()
    doc.storeToURL(uno.systemPathToFileUrl(os.path.join(here, "sheet-ranges-lo.xls")),
                   (prop("FilterName", "MS Excel 97"),))
    doc.close(True)
