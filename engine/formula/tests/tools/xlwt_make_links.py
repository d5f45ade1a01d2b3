#!/usr/bin/python3
# Makes "xlwt-links.xls": a workbook whose formulas reach other sheets, so that
# xlwt writes its own SUPBOOK and EXTERNSHEET records. Usage: xlwt_make_links.py OUTDIR
import os
import sys

import xlwt

book = xlwt.Workbook()
first = book.add_sheet("First")
second = book.add_sheet("Second sheet")
third = book.add_sheet("Third")
second.write(0, 0, 3)
third.write(1, 1, 4)
first.write(0, 0, xlwt.Formula("'Second sheet'!A1+1"))
first.write(1, 0, xlwt.Formula("SUM(Third!B1:B3)*'Second sheet'!A1"))
first.write(2, 0, xlwt.Formula("Third!B2"))
book.save(os.path.join(sys.argv[1], "xlwt-links.xls"))
