#!/usr/bin/python3
# Prints what xlrd (formatting_info=True) reads from a workbook stream: fonts,
# number formats, XFs and the XF of each cell, one line each, for the cell-model
# tests to compare with what they wrote.
import sys
import xlrd

book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
for i, f in enumerate(book.font_list):
    print("F", i, f.name, f.height, int(f.bold), int(f.italic), f.underline_type, f.colour_index,
          f.escapement, f.family, f.character_set, int(f.struck_out))
for k in sorted(book.format_map):
    if k in sys.argv[2:]:
        continue
    print("M", k, book.format_map[k].format_str)
for i, x in enumerate(book.xf_list):
    a, b, g, p = x.alignment, x.border, x.background, x.protection
    print("X", i, x.font_index, x.format_key, a.hor_align, a.vert_align, a.rotation, a.indent_level,
          a.shrink_to_fit, a.text_wrapped, b.left_line_style, b.right_line_style, b.top_line_style,
          b.bottom_line_style, b.left_colour_index, b.right_colour_index, b.top_colour_index,
          b.bottom_colour_index, g.fill_pattern, g.pattern_colour_index, g.background_colour_index,
          p.cell_locked, p.formula_hidden)
sheet = book.sheet_by_index(0)
for r in range(sheet.nrows):
    for c in range(sheet.ncols):
        print("C", r, c, sheet.cell_xf_index(r, c))
for r, info in sorted(sheet.rowinfo_map.items()):
    print("R", r, info.height, int(info.hidden), info.xf_index if info.has_default_xf_index else -1)
for c, info in sorted(sheet.colinfo_map.items()):
    print("L", c, info.width, info.xf_index, int(info.hidden), info.outline_level, int(info.collapsed))
for m in sheet.merged_cells:
    print("G", *m)
