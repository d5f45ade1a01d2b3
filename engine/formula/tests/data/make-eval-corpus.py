#!/usr/bin/python3
# Computes a corpus of formulas once with LibreOffice (headless, through UNO,
# forcing a full recalculation) and writes their results to eval-corpus.tsv,
# which the evaluator tests compare with. Run: /usr/bin/python3 make-eval-corpus.py
import math
import os
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.table import CellAddress

HERE = os.path.dirname(os.path.abspath(__file__))

# Input cells: (sheet, cell, kind, value); kind n number, s text, b boolean, e error formula.
INPUTS = [
    (0, "A1", "n", 1), (0, "A2", "n", 2), (0, "A3", "n", 3), (0, "A4", "n", 4), (0, "A5", "n", 5),
    (0, "B1", "s", "2"), (0, "B2", "s", "abc"), (0, "B5", "e", "#DIV/0!"), (0, "B6", "n", -2.5),
    (0, "C1", "s", "apple"), (0, "C2", "s", "banana"), (0, "C3", "s", "cherry"), (0, "C4", "s", "date"),
    (0, "C5", "s", "fig"),
    (0, "D1", "n", 10), (0, "D2", "n", 20), (0, "D3", "n", 30), (0, "D4", "n", 40), (0, "D5", "n", 50),
    (0, "E1", "n", 0), (0, "E2", "n", -7), (0, "E3", "n", 1234.567), (0, "E4", "n", 0.5), (0, "E5", "e", "#N/A"),
    (0, "F1", "b", True), (0, "F2", "b", False), (0, "F3", "s", "TRUE"),
    (1, "A1", "n", 100), (1, "B3", "n", 4), (1, "B4", "n", 5), (1, "B5", "s", "x"),
    (1, "C1", "n", 1), (1, "C2", "n", 2), (1, "C3", "n", 3), (1, "D1", "s", "one"), (1, "D2", "s", "two"),
    (1, "D3", "s", "three"),
]
# Defined names: (name, definition in the formulas' own syntax).
NAMES = [("Rate", "0.1"), ("Block", "Sheet2!$B$3:$B$4"), ("Twice", "Rate*2")]

NUMS = ["0", "1", "-1", "0.5", "2.5", "-2.5", "10^10", "A1", "B4", "B5", "E3", "F1", "B1", "(1/3)"]


def corpus():
    # The first rows meet the input rows: a range in a single value's place stands for its cell in the row.
    f = ["ABS(A1:A5)", "CONCATENATE(C1:C5)", "A1:A5*2", "ISNUMBER(A1:A5)", "IF(A1:A5>2,\"big\",\"small\")",
         "SIN(A1:A5)", "ROUND(D1:D5,-1)", "NOT(E1:E5)", "A1:B1", "-D1:D5"]
    ops = ["1+2*3", "10/0", "\"a\"&1", "50%", "-2^2", "2^-1", "2^0.5", "(-8)^(1/3)", "(-8)^0.5", "10^308*10",
           "0^0", "TRUE+1", "\"2\"+1", "\"x\"+1", "#DIV/0!+1", "1+#N/A", "\"abc\"=0", "\"a\"=\"A\"",
           "\"b\">\"A\"", "1<\"a\"", "\"z\"<TRUE", "B4", "B4+1", "B4&\"x\"", "B4=0", "B4=\"\"", "A1=F1",
           "A1+F1", "F1&\"\"", "C1&C2", "A1&A2", "(1/3)&\"x\"", "(0.1+0.2)&\"\"", "-A1", "+C1", "B1*2",
           "B2*2", "B5*0", "E3/E1", "A1:A5*2", "D1:D5", "A1-A2-A3", "2^3^2", "(2+3)*4", "10-2-3",
           "7/2", "A5%", "1=1", "1<>1", "\"abc\"<\"abd\"", "\"Abc\"=\"aBC\"", "E2<E1", "E4>=0.5", "3<=2",
           "Rate*100", "Twice+1", "SUM(Block)", "Sheet2!B3+1", "Sheet2!A1*A2", "Sheet2!B5&\"y\"",
           "SUM(Sheet2!C1:C3)", "Sheet2!B3>Sheet2!B4"]
    f += ops
    for fn in ["SIN", "COS", "TAN", "ATAN", "EXP", "LN", "LOG10", "ABS", "INT", "SIGN"]:
        for a in NUMS:
            f.append("%s(%s)" % (fn, a))
    for v in ["2.5", "3.5", "-2.5", "1234.5678", "1.005", "0.125", "-0.5", "2.675", "1E-3" if False else "0.001",
              "123456789.123", "E3", "B1", "B4", "B5"]:
        for d in ["0", "2", "-2", "1"]:
            f.append("ROUND(%s,%s)" % (v, d))
    f += ["ROUND(1.2345,2.7)", "ROUND(-1.2345,-0.5)", "ROUND(\"x\",1)", "ROUND(5,\"1\")"]
    for a, b in [("-7", "3"), ("7", "-3"), ("-7", "-3"), ("7", "3"), ("1", "0"), ("5.5", "2"), ("-5.5", "2"),
                 ("10", "2.5"), ("B1", "A2"), ("B5", "2"), ("E2", "A3"), ("0", "5"), ("\"x\"", "2"), ("B4", "3")]:
        f.append("MOD(%s,%s)" % (a, b))
    ranges = ["A1:A5", "D1:D5", "A1:B6", "B1:B6", "C1:C5", "A1:E5", "B4", "E1:E4", "Sheet2!B3:B5", "Block"]
    for fn in ["SUM", "AVERAGE", "MIN", "MAX", "COUNT", "STDEV"]:
        for r in ranges:
            f.append("%s(%s)" % (fn, r))
        f += ["%s(1,2,3)" % fn, "%s(A1,A2,10)" % fn, "%s(-5,-3)" % fn, "%s(A1:A3,D1:D2,100)" % fn,
              "%s(1,TRUE)" % fn, "%s(B4,A2)" % fn]
    f += ["SUM(1,\"2\")", "SUM(\"x\",1)", "COUNT(1,\"2\",\"x\")", "AVERAGE(B4)", "STDEV(5)",
          "COUNT(B5,1)", "SUM(E1:E5)", "MAX(C1:C5)", "MIN(B2)"]
    for c in ["TRUE", "FALSE", "1", "0", "A1>2", "A3>2", "B4", "B5", "\"TRUE\"", "F2", "E4"]:
        f.append("IF(%s,\"yes\",\"no\")" % c)
    f += ["IF(FALSE,1)", "IF(0,1,2)", "IF(TRUE,A2,A3)", "IF(A1,D1:D5)", "IF(1,B4,2)", "SUM(IF(1,A1:A3,0))"]
    for fn in ["ISNA", "ISERROR", "ISNUMBER"]:
        for a in ["A1", "B1", "B4", "B5", "E5", "NA()", "1/0", "\"x\"", "F1", "C1"]:
            f.append("%s(%s)" % (fn, a))
    for fn in ["AND", "OR"]:
        for a in ["TRUE,TRUE", "TRUE,FALSE", "FALSE,FALSE", "1,0", "A1:A5", "E1:E2", "F1:F2", "B5,TRUE",
                  "C1:C2", "TRUE,B4"]:
            f.append("%s(%s)" % (fn, a))
    f += ["NOT(TRUE)", "NOT(0)", "NOT(A1)", "NOT(B4)", "NOT(B5)", "NOT(\"FALSE\")"]
    f += ["CONCATENATE(\"a\",\"b\",\"c\")", "CONCATENATE(A1,\"-\",C1)", "CONCATENATE(F1,E4)",
          "CONCATENATE(B4,\"x\")", "CONCATENATE(\"a\",B5)", "CONCATENATE((1/3),\"\")"]
    f += ["LOOKUP(2.5,A1:A5)", "LOOKUP(0,A1:A5)", "LOOKUP(3,A1:A5)", "LOOKUP(99,A1:A5)", "LOOKUP(3,A1:A5,D1:D5)",
          "LOOKUP(\"c\",C1:C5)", "LOOKUP(\"cherry\",C1:C5,A1:A5)", "LOOKUP(\"b\",C1:C5)", "LOOKUP(2,Sheet2!C1:C3,Sheet2!D1:D3)",
          "LOOKUP(4.5,A1:A5,D1:D5)", "LOOKUP(B5,A1:A5)", "LOOKUP(15,D1:D5,C1:C5)"]
    f += ["NPV(0.1,100,200,300)", "NPV(0.05,A1:A5)", "NPV(0.1,D1:D5,-50)", "NPV(-1,1)", "NPV(B2,1)"]
    f += ["ROW()", "COLUMN()", "ROW(C5)", "COLUMN(Sheet2!D1:E2)", "ROW(A3:B7)", "COLUMN(E3)"]
    f += ["FIXED(1234.567,1)", "FIXED(1234.567,1,TRUE)", "FIXED(1234.567)", "FIXED(-1234.567,2)",
          "FIXED(1234.567,-2)", "FIXED(0.5,0)", "FIXED(2.5,0)", "FIXED(1234567.891,2,FALSE)", "FIXED(B5)",
          "DOLLAR(1234.567)", "DOLLAR(1234.567,1)", "DOLLAR(0.125,2)", "DOLLAR(1234.567,-2)", "DOLLAR(5)"]
    f += ["PI()", "PI()*2", "TRUE()", "FALSE()", "NA()", "SUM(A1:A3)/COUNT(A1:A3)", "ABS(E2)*INT(-1.5)",
          "SIGN(E2)+SIGN(E1)", "INT(-1.5)", "INT(1.5)", "ROUND(2.5,0)+ROUND(3.5,0)", "MOD(-7,3)"]
    return f


def to_lo(formula):
    out, q, i = "", False, 0
    while i < len(formula):
        ch = formula[i]
        if ch == '"':
            q = not q
        if not q and ch == ",":
            ch = ";"
        if not q and formula.startswith("Sheet2!", i):
            out += "$Sheet2."
            i += 7
            continue
        out += ch
        i += 1
    return "=" + out


def a1(cell):
    col = ord(cell[0]) - 65
    return col, int(cell[1:]) - 1


def main():
    formulas = corpus()
    pipe = "evalcorpus%d" % os.getpid()
    profile = tempfile.mkdtemp(prefix="lo-eval-")
    proc = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore", "--nologo",
                             "-env:UserInstallation=file://" + profile, "--accept=pipe,name=%s;urp;" % pipe],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    ctx = None
    for _ in range(120):
        try:
            ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            break
        except Exception:
            time.sleep(0.5)
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    hidden = PropertyValue()
    hidden.Name, hidden.Value = "Hidden", True
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (hidden,))
    # Text compares without case, as in workbooks of this format.
    doc.IgnoreCase = True
    sheets = doc.Sheets
    sheets.getByIndex(0).Name = "Sheet1"
    sheets.insertNewByName("Sheet2", 1)
    for sheet, cell, kind, value in INPUTS:
        c = sheets.getByIndex(sheet).getCellByPosition(*a1(cell))
        if kind == "n":
            c.setValue(value)
        elif kind == "s":
            c.setString(value)
        elif kind == "b":
            c.setFormula("=TRUE()" if value else "=FALSE()")
        else:
            c.setFormula("=1/0" if value == "#DIV/0!" else "=NA()")
    for name, definition in NAMES:
        doc.NamedRanges.addNewByName(name, to_lo(definition)[1:], CellAddress(0, 0, 0), 0)
    sheet = sheets.getByIndex(0)
    # Formulas stand in column J from row 1 on, where ROW() and COLUMN() see them.
    for i, f in enumerate(formulas):
        sheet.getCellByPosition(9, i).setFormula(to_lo(f))
    doc.calculateAll()
    rows = []
    for i, f in enumerate(formulas):
        c = sheet.getCellByPosition(9, i)
        kind = c.FormulaResultType2
        if c.getError() != 0:
            rows.append((f, "e", c.getString()))
        elif kind == 2:
            rows.append((f, "s", c.getString()))
        else:
            rows.append((f, "n", repr(c.getValue())))
    doc.close(True)
    try:
        desktop.terminate()
    except Exception:
        pass
    proc.wait(timeout=60)
    with open(os.path.join(HERE, "eval-corpus.tsv"), "w", encoding="utf-8") as out:
        out.write("# formula in Sheet1!J<row>\tkind (n number, s text, e error)\tLibreOffice's result\n")
        for sheet, cell, kind, value in INPUTS:
            out.write("#input\t%d\t%s\t%s\t%s\n" % (sheet, cell, kind, value))
        for name, definition in NAMES:
            out.write("#name\t%s\t%s\n" % (name, definition))
        for f, k, v in rows:
            out.write("%s\t%s\t%s\n" % (f, k, v))
    print("%d formulas" % len(rows))


if __name__ == "__main__":
    main()
