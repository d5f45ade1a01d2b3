#!/usr/bin/python3
# Makes the workbooks whose stored formula results formula_results_check.py
# compares with what the Xtra calculates, gets and saves:
#   logical-text-gnumeric.xls  AND and OR given text directly, written by
#                              python3-xlwt and recalculated and saved by
#                              Gnumeric (ssconvert), whose results it holds.
# Run: /usr/bin/python3 make-formula-results-fixtures.py  (needs python3-xlwt, ssconvert)
import os, shutil, subprocess, tempfile
import xlwt

here = os.path.dirname(os.path.abspath(__file__))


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
