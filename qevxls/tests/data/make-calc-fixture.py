#!/usr/bin/python3
# Makes book-calc.xls: a workbook with formulas of every result kind, one into
# another sheet, and a merged area, written by xlwt and saved again by
# LibreOffice, for the row and column edits checked by Gnumeric.
# Run: /usr/bin/python3 make-calc-fixture.py  (needs python3-xlwt and soffice)
import os, shutil, subprocess, tempfile
import xlwt

here = os.path.dirname(os.path.abspath(__file__))
tmp = tempfile.mkdtemp()
try:
    wb = xlwt.Workbook(encoding="utf-8")
    s = wb.add_sheet("Calc")
    o = wb.add_sheet("Other")
    for r, (a, b) in enumerate([(1, 10), (2, 20), (3, 30), (4, 40)]):
        s.write(r, 0, a)
        s.write(r, 1, b)
    s.write(0, 2, xlwt.Formula("SUM(A1:B4)"))
    s.write(1, 2, xlwt.Formula('IF(A2>1,"big","small")'))
    s.write(2, 2, xlwt.Formula("A3>2"))
    s.write(3, 2, xlwt.Formula("AVERAGE(B1:B4)/3"))
    s.write(4, 2, xlwt.Formula("Other!A1*2"))
    s.write(5, 2, xlwt.Formula("A4*B4"))
    s.write_merge(7, 8, 0, 2, "merged")
    o.write(0, 0, 21)
    src = os.path.join(tmp, "book-calc.xls")
    wb.save(src)
    out = os.path.join(tmp, "out")
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                    "--convert-to", "xls:MS Excel 97", "--outdir", out, src], check=True,
                   stdout=subprocess.DEVNULL, timeout=180)
    shutil.copy(os.path.join(out, "book-calc.xls"), os.path.join(here, "book-calc.xls"))
finally:
    shutil.rmtree(tmp, ignore_errors=True)
