# Compares row and column edits with LibreOffice's own: for every case
# "ORIGINAL SHEET EDIT AT COUNT OURS" on standard input, opens ORIGINAL, lets
# LibreOffice make the edit (EDIT one of insert-rows, delete-rows,
# insert-columns, delete-columns, on the 0-based sheet SHEET, 0-based AT,
# COUNT rows or columns), lists what it then holds, and lists OURS (the same
# edit saved by the engine) as LibreOffice reads it:
#   case N lo: LINE    and    case N ours: LINE
# A listing holds per sheet its cells (values and formulas), notes' cells
# (their texts LibreOffice does not always give before an edit), merged
# areas, conditional format ranges, validations, manual page breaks, print
# titles and areas, shapes' anchor cells (notes' captions apart), and the
# workbook's named ranges; references into deleted cells are listed as #REF!.
# LibreOffice's sheets are larger than those of the file format: rows and
# columns past the file's last are listed as the last (where a save cuts them).
import os
import re
import sys
import time

import uno

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "formula", "tests", "tools"))
import lo_session  # noqa: E402

LAST_ROW, LAST_COL = 65535, 255
# A reference into deleted cells, in whichever of its forms.
DELETED = re.compile(r"[$A-Z0-9#!]*#REF![$A-Z0-9#!]*(:[$A-Z0-9#!]*)?")
REF = re.compile(r"(?<![A-Za-z0-9_.\"])(\$?)([A-Z]{1,3})(\$?)(\d+)(?![\d(])")


def col_name(c):
    s = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s


def col_number(name):
    n = 0
    for ch in name:
        n = n * 26 + ord(ch) - 64
    return n - 1


def cut(text):
    def one(m):
        col = min(col_number(m.group(2)), LAST_COL)
        row = min(int(m.group(4)), LAST_ROW + 1)
        return "%s%s%s%d" % (m.group(1), col_name(col), m.group(3), row)
    return DELETED.sub("#REF!", REF.sub(one, text))


def cell(c, r):
    return "%s%d" % (col_name(min(c, LAST_COL)), min(r, LAST_ROW) + 1)


def area(a):
    return "%s:%s" % (cell(a.StartColumn, a.StartRow), cell(a.EndColumn, a.EndRow))


def listing(doc):
    out = []
    for s in range(doc.Sheets.Count):
        sheet = doc.Sheets.getByIndex(s)
        name = sheet.Name
        cur = sheet.createCursor()
        cur.gotoEndOfUsedArea(False)
        end_c, end_r = cur.RangeAddress.EndColumn, cur.RangeAddress.EndRow
        rows = sheet.getCellRangeByPosition(0, 0, end_c, end_r).getFormulaArray()
        for r, row in enumerate(rows):
            for c, f in enumerate(row):
                if f != "":
                    out.append("%s!%s %s" % (name, cell(c, r), cut(f)))
        for i in range(sheet.Annotations.Count):
            a = sheet.Annotations.getByIndex(i)
            out.append("%s note %s" % (name, cell(a.Position.Column, a.Position.Row)))
        # Validations and merged areas: the fixtures hold theirs in A1:N31.
        for r in range(min(end_r, 30) + 1):
            for c in range(min(end_c, 13) + 1):
                cl = sheet.getCellByPosition(c, r)
                v = cl.Validation
                if v.Type.value != "ANY":
                    out.append("%s val %s %s %s %s" % (name, cell(c, r), v.Type.value, cut(v.getFormula1()),
                                                       cut(v.getFormula2())))
                if cl.getIsMerged():
                    m = sheet.createCursorByRange(cl)
                    m.collapseToMergedArea()
                    out.append("%s merged %s" % (name, area(m.RangeAddress)))
        for i in range(sheet.ConditionalFormats.Length):
            f = sheet.ConditionalFormats.getConditionalFormats()[i]
            out.append("%s cf %s" % (name, ", ".join(area(a) for a in f.Range.RangeAddresses)))
        out += ["%s row-break %d" % (name, b.Position) for b in sheet.getRowPageBreaks() if b.ManualBreak]
        out += ["%s col-break %d" % (name, b.Position) for b in sheet.getColumnPageBreaks() if b.ManualBreak]
        if sheet.PrintTitleRows:
            t = sheet.getTitleRows()
            out.append("%s title-rows %d %d" % (name, t.StartRow, t.EndRow))
        if sheet.PrintTitleColumns:
            t = sheet.getTitleColumns()
            out.append("%s title-columns %d %d" % (name, t.StartColumn, t.EndColumn))
        out += ["%s print-area %s" % (name, area(a)) for a in sheet.getPrintAreas()]
        for i in range(sheet.DrawPage.Count):
            shape = sheet.DrawPage.getByIndex(i)
            if shape.ShapeType == "com.sun.star.drawing.CaptionShape":
                continue  # a note's, listed with the notes
            anchor = shape.Anchor
            where = cell(anchor.CellAddress.Column, anchor.CellAddress.Row) if hasattr(anchor, "CellAddress") else "-"
            out.append("%s shape %s %s" % (name, shape.ShapeType, where))
    names = doc.NamedRanges
    for n in sorted(names.ElementNames):
        out.append("name %s %s" % (n, cut(names.getByName(n).Content)))
    return out


def edit(doc, sheet, what, at, count):
    s = doc.Sheets.getByIndex(sheet)
    {"insert-rows": lambda: s.Rows.insertByIndex(at, count),
     "delete-rows": lambda: s.Rows.removeByIndex(at, count),
     "insert-columns": lambda: s.Columns.insertByIndex(at, count),
     "delete-columns": lambda: s.Columns.removeByIndex(at, count)}[what]()


def load(desktop, path):
    # A busy office may answer a load with nothing: it is asked again.
    for _ in range(5):
        doc = lo_session.load(desktop, path)
        if doc is not None:
            return doc
        time.sleep(2)
    raise SystemExit("LibreOffice did not open " + path)


def main():
    cases = [line.split() for line in sys.stdin if line.strip()]
    with lo_session.office("loedits") as desktop:
        for n, (original, sheet, what, at, count, ours) in enumerate(cases):
            doc = load(desktop, original)
            edit(doc, int(sheet), what, int(at), int(count))
            for line in listing(doc):
                print("case %d lo: %s" % (n, line))
            doc.close(True)
            doc = load(desktop, ours)
            for line in listing(doc):
                print("case %d ours: %s" % (n, line))
            doc.close(True)
            sys.stdout.flush()


if __name__ == "__main__":
    main()
