#!/usr/bin/python3
# The workbook that `xlsbench write ROWS FILE` builds, written by xlwt, to
# compare the wall time of the two: /usr/bin/python3 bench/xlwt_write.py ROWS FILE
# [SHEETS] (default 2 sheets, as xlsbench writes; more make a larger file to read).
import sys, xlwt

rows = int(sys.argv[1])
sheets = int(sys.argv[3]) if len(sys.argv) > 3 else 2
wb = xlwt.Workbook()
for s in range(sheets):
    sh = wb.add_sheet('Sheet%d' % (s + 1))
    for r in range(rows):
        sh.write(r, 0, r)
        sh.write(r, 1, r * 1.25 + 0.1)
        sh.write(r, 2, 'repeated %d' % (r % 5000))
        sh.write(r, 3, 'row %d:%d' % (s, r))
wb.save(sys.argv[2])
