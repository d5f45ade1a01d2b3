#!/usr/bin/python3
# Loads a workbook in LibreOffice (headless, private profile), recalculates it,
# and for each formula cell of column E of the first sheet types the formula
# text given for that row into column F. Prints per row: the value computed from
# the stored tokens, the value of the typed formula, and LibreOffice's own text
# of the stored formula, tab-separated.
import re
import sys

from lo_session import office, load


def api_formula(text):
    # Excel-style text to the API grammar: ';' between arguments, "$Sheet.A1".
    out, i = [], 0
    ref = re.compile(r"('[^']+'|[A-Za-z_][A-Za-z0-9_]*)!(\$?[A-Z]+\$?\d+(?::\$?[A-Z]+\$?\d+)?)")
    while i < len(text):
        c = text[i]
        if c == '"':
            j = text.index('"', i + 1)
            out.append(text[i:j + 1])
            i = j + 1
            continue
        w = re.compile(r"(TRUE|FALSE)(?![A-Za-z0-9_(])").match(text, i)
        if w and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            out.append(w.group(1) + "()")
            i = w.end()
            continue
        m = ref.match(text, i)
        if m:
            out.append("$" + m.group(1) + "." + m.group(2))
            i = m.end()
            continue
        out.append(";" if c == "," else c)
        i += 1
    return "=" + "".join(out)


def show(cell):
    if cell.getError():
        return "ERR"
    # com.sun.star.sheet.FormulaResult: 1 value, 2 string, 4 error
    kind = cell.FormulaResultType2
    if kind == 2:
        return "S:" + cell.getString()
    if kind == 4:
        return "ERR"
    return "N:%.12g" % cell.getValue()


def main():
    path, texts_path = sys.argv[1], sys.argv[2]
    texts = open(texts_path, encoding="utf-8").read().split("\n")
    with office() as desktop:
        doc = load(desktop, path)
        doc.calculateAll()
        sheet = doc.Sheets.getByIndex(0)
        rows = []
        for row, text in enumerate(texts):
            if not text:
                continue
            cell = sheet.getCellByPosition(4, row)
            ours = show(cell)
            stored = cell.getFormula()
            sheet.getCellByPosition(5, row).setFormula(api_formula(text))
            rows.append((row, ours, stored))
        doc.calculateAll()
        for row, ours, stored in rows:
            typed = show(sheet.getCellByPosition(5, row))
            print("%d\t%s\t%s\t%s" % (row, ours, typed, stored))
        doc.close(True)


main()
