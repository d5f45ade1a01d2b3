#!/usr/bin/python3
# Makes names-xlwt.xls, the small workbook that the checks of file names
# outside ASCII copy to "Zürich.xls": written by xlwt, a text cell with the
# city's name and a number.
# Run: /usr/bin/python3 make-names-fixture.py  (needs python3-xlwt)
import os
import xlwt

here = os.path.dirname(os.path.abspath(__file__))
wb = xlwt.Workbook(encoding="utf-8")
s = wb.add_sheet("Städte")
s.write(0, 0, "Zürich")
s.write(0, 1, 8001)
wb.save(os.path.join(here, "names-xlwt.xls"))
