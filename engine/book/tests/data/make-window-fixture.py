#!/usr/bin/python3
# Writes window-xlwt.xls with xlwt: three sheets, the third one selected and
# active, the workbook window at 300, 200 with 12000 x 8000, the first sheet
# zoomed to 150 per cent (an SCL record).
# Run from this folder: /usr/bin/python3 make-window-fixture.py
import xlwt

w = xlwt.Workbook()
sheets = [w.add_sheet(name) for name in ("First", "Second", "Third")]
for i, s in enumerate(sheets):
    s.write(0, 0, s.name)
    s.write(1, 1, i + 1)
sheets[0].selected = False
sheets[2].selected = True
w.active_sheet = 2
w.hpos, w.vpos, w.width, w.height = 300, 200, 12000, 8000
sheets[0].explicit_magn_setting = True
sheets[0].scl_magn = 150
sheets[0].normal_magn = 150
w.save("window-xlwt.xls")
