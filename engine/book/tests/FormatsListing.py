#!/usr/bin/python3
# What xlrd sees of the formats of a workbook: its styles, and for each cell
# the value, then its font, number format (and whether xlrd takes it for a
# date), alignment, borders and fill. Colour numbers of Excel 2.1 to 4.0 files are given in the
# numbering of later versions, so that a file and its copy in another version
# list alike. --names adds the sheet names and the user name.
# Usage: FormatsListing.py FILE [--names]
import sys
import xlrd
from xlrd.formatting import FDT

book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
old = book.biff_version < 50


def colour(c):
    if old and c in (24, 25):
        return c + 40
    return c


print('sheets', book.nsheets)
print('styles', sorted(book.style_name_map.items()))
if '--names' in sys.argv:
    print('names', book.sheet_names(), 'user', book.user_name)
for sheet in book.sheets():
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.xf_index is None or cell.xf_index >= len(book.xf_list):
                continue
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            xf = book.xf_list[cell.xf_index]
            font = book.font_list[xf.font_index]
            fmt = book.format_map.get(xf.format_key)
            al, bd, bg = xf.alignment, xf.border, xf.background
            print(r, c, cell.ctype, repr(cell.value),
                  '| font', font.name, font.bold, font.italic, font.underline_type, font.height, font.colour_index,
                  '| format', fmt.format_str if fmt else '?', 'date' if fmt and fmt.type == FDT else '-',
                  '| align', al.hor_align, al.vert_align, al.text_wrapped, al.rotation,
                  '| borders', bd.top_line_style, bd.left_line_style, bd.bottom_line_style, bd.right_line_style,
                  colour(bd.top_colour_index), colour(bd.left_colour_index), colour(bd.bottom_colour_index),
                  colour(bd.right_colour_index),
                  '| fill', bg.fill_pattern, colour(bg.pattern_colour_index), colour(bg.background_colour_index))
