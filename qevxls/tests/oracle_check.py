#!/usr/bin/python3
# The Xtra end to end through xtrahost, against independent readers: every
# cell of the fixture workbooks as python3-xlrd reads it, code-page text as
# iconv converts, rich text as unrtf reads it, a saved workbook read back
# by xlrd and opened by LibreOffice, and row and column edits of a
# LibreOffice workbook recalculated by Gnumeric.
# Usage: oracle_check.py XTRAHOST XTRA_DIR DATA_DIR
import os, re, shutil, subprocess, sys, tempfile, unicodedata
import xlrd

xtrahost, xtras, data = sys.argv[1:4]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def run(lines, mode="author"):
    with tempfile.NamedTemporaryFile("w", suffix=".lingo", delete=False, encoding="latin-1") as f:
        f.write("\n".join(lines) + "\n")
        path = f.name
    try:
        # The script is written in the host's code page, byte for byte.
        r = subprocess.run([xtrahost, "--xtras", xtras, "--mode", mode, "--bytes", path], capture_output=True,
                           timeout=60)
    finally:
        os.unlink(path)
    if r.returncode != 0:
        raise SystemExit("xtrahost failed: " + r.stderr.decode("latin-1"))
    return [l[3:] for l in r.stdout.decode("latin-1").split("\n") if l.startswith("-- ")], r.stderr.decode("latin-1")


def unquote(s):
    assert s.startswith('"') and s.endswith('"'), s
    return s[1:-1]


def lingo_text(t):
    # Lingo string literals have no escapes: quotes are built with QUOTE.
    return " & QUOTE & ".join('"%s"' % p for p in t.split('"'))


def cells_against_xlrd(book_path):
    book = xlrd.open_workbook(book_path)
    lines = ["the floatPrecision = 15", 'x = new(xtra "qevXLS")', 'x.loadFromFile("%s")' % book_path,
             "put x.errorMsg()"]
    expected = [("error", "")]
    for si in range(book.nsheets):
        sh = book.sheet_by_index(si)
        lines.append("x.setActiveSheet(%d)" % (si + 1))
        lines.append("put x.getSheetName()")
        expected.append(("name", sh.name))
        for r in range(sh.nrows):
            for c in range(sh.ncols):
                cell = sh.cell(r, c)
                at = "%d, %d" % (c + 1, r + 1)
                if cell.ctype == xlrd.XL_CELL_TEXT:
                    lines.append("put x.getCellUTFString(%s)" % at)
                    expected.append(("utf8", cell.value))
                    lines.append("put x.getCellAnsiString(%s, 1250)" % at)
                    expected.append(("cp1250", cell.value))
                elif cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    lines.append("put x.GetCellDouble(%s)" % at)
                    expected.append(("float", cell.value))
                    if cell.ctype == xlrd.XL_CELL_DATE:
                        lines.append("put x.GetCellDateTime(%s)" % at)
                        expected.append(("date", xlrd.xldate_as_tuple(cell.value, book.datemode)))
                elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                    # LibreOffice stores TRUE and FALSE as formulas: compared as text.
                    lines.append("put x.getCellString(%s)" % at)
                    expected.append(("bool", cell.value))
                elif cell.ctype == xlrd.XL_CELL_EMPTY:
                    lines.append("put x.getCellString(%s)" % at)
                    expected.append(("empty", ""))
        lines.append("put [x.firstCol(), x.lastCol(), x.firstRow(), x.lastRow()]")
        expected.append(("range", None))
    out, _ = run(lines)
    check(len(out) == len(expected), "%s: %d results for %d checks" % (book_path, len(out), len(expected)))
    for got, (kind, want) in zip(out, expected):
        where = "%s %s %r: got %s" % (os.path.basename(book_path), kind, want, got)
        if kind in ("utf8", "error", "name", "empty"):
            check(unquote(got).encode("latin-1") == want.encode("utf-8" if kind == "utf8" else "cp1252"), where)
        elif kind == "cp1250":
            nfc = unicodedata.normalize("NFC", want)
            check(unquote(got).encode("latin-1") == nfc.encode("cp1250", "replace"), where)
        elif kind == "float":
            check(re.fullmatch(r"-?[0-9.]+", got) is not None and abs(float(got) - want) < 1e-9, where)
        elif kind == "bool":
            check(got == ('"TRUE"' if want else '"FALSE"'), where)
        elif kind == "range":
            check(re.fullmatch(r"\[\d+, \d+, \d+, \d+\]", got) is not None, where)
        elif kind == "date":
            nums = [int(n) for n in re.findall(r"-?\d+", got)]
            check(tuple(nums) == tuple(want), where)
    return book


def edits_against_gnumeric(book_path, work):
    """Rows and columns inserted and deleted in a LibreOffice workbook: the moved
    formulas keep their results in our evaluation and in Gnumeric's recalculation
    of the saved file, and xlrd finds the merged area where it moved."""
    saved = os.path.join(work, "edited.xls")
    # Three rows in at row 2, two columns in at column 1, then two of the new
    # rows and one of the new columns out again: A1 data stays at B1, A2 goes
    # to B3, and the formulas of column C end up in column D, rows 1 and 3 to 7.
    out, _ = run(["the floatPrecision = 6", 'x = new(xtra "qevXLS")', 'x.loadFromFile("%s")' % book_path,
                  "x.InsertRow(2, 3)", "x.InsertCol(1, 2)", "x.DeleteRow(3, 4)", "x.DeleteCol(1, 1)",
                  "put x.errorMsg()", "put x.GetCellDoubleFormula(4, 1)", "put x.GetCellStringFormula(4, 3)",
                  "put x.GetCellBooleanFormula(4, 4)", "put x.GetCellDoubleFormula(4, 5)",
                  "put x.GetCellDoubleFormula(4, 6)", "put x.GetCellDoubleFormula(4, 7)",
                  "put x.getCellString(2, 9)", 'x.saveToFile("%s")' % saved, "put x.errorMsg()"])
    check(out == ['""', "110.000000", '"big"', "1", "8.333333", "42.000000", "160.000000", '"merged"', '""'],
          "edited formulas: %r" % out)
    if not os.path.exists(saved):
        return
    sh = xlrd.open_workbook(saved, formatting_info=True).sheet_by_index(0)
    check(sh.merged_cells == [(8, 10, 1, 4)], "merged area after the edits: %r" % sh.merged_cells)
    check([sh.cell_value(r, 1) for r in (0, 2, 3, 4)] == [1, 2, 3, 4], "data column after the edits")
    csv = os.path.join(work, "edited.csv")
    r = subprocess.run(["ssconvert", "--recalc", "-T", "Gnumeric_stf:stf_csv", saved, csv], capture_output=True,
                       timeout=120)
    check(r.returncode == 0 and os.path.exists(csv), "ssconvert could not read the edited file")
    if os.path.exists(csv):
        rows = [l.split(",") for l in open(csv, encoding="utf-8").read().splitlines()]
        # Gnumeric writes the used range, which starts at column B here.
        got = [rows[i][2] if len(rows) > i and len(rows[i]) > 2 else None for i in (0, 2, 3, 4, 5, 6)]
        check(got[:3] == ["110", "big", "TRUE"] and got[4:] == ["42", "160"] and
              got[3] is not None and abs(float(got[3]) - 25 / 3) < 1e-9, "Gnumeric recalculates %r" % got)


def date_cells_of_an_npm_book(work):
    """A workbook whose default cell XF is a style XF (as npm xlsx writes it):
    new date cells get cell XFs, so other readers show their number format."""
    path = os.path.join(work, "npm-dates.xls")
    out, _ = run(['x = new(xtra "qevXLS")', 'x.loadFromFile("%s")' % os.path.join(data, "book-npm.xls"),
                  "x.SetCellDateTime(1, 4, [#year: 2024, #month: 2, #day: 29, #hour: 0, #minute: 0, #second: 0])",
                  "x.SetCellDateTime(2, 4, [#year: 2024, #month: 2, #day: 29, #hour: 13, #minute: 5, #second: 7])",
                  'x.saveToFile("%s")' % path, "put x.errorMsg()"])
    check(out == ['""'], "npm book with dates: %r" % out)
    book = xlrd.open_workbook(path, formatting_info=True)
    sh = book.sheet_by_index(0)
    for c, mask in ((0, "M/d/yyyy"), (1, "M/d/yyyy h:mm AM/PM")):
        xf = book.xf_list[sh.cell_xf_index(3, c)]
        check(not xf.is_style and book.format_map[xf.format_key].format_str == mask,
              "date cell %d: style %r, format %r" % (c, xf.is_style, book.format_map[xf.format_key].format_str))


def used_range(book_path):
    book = xlrd.open_workbook(book_path)
    lines = ['x = new(xtra "qevXLS")', 'x.loadFromFile("%s")' % book_path]
    for si in range(book.nsheets):
        lines += ["x.setActiveSheet(%d)" % (si + 1), "put [x.lastCol(), x.lastRow()]"]
    out, _ = run(lines)
    for si in range(book.nsheets):
        sh = book.sheet_by_index(si)
        check(out[si] == "[%d, %d]" % (sh.ncols, sh.nrows), "%s sheet %d range %s, xlrd %d x %d" %
              (os.path.basename(book_path), si, out[si], sh.ncols, sh.nrows))


def strings_against_iconv():
    text = "Zürich – Łódź Ελλάδα Привет € ĉ"
    lines = ['x = new(xtra "qevXLS")', "x.setActiveSheet(1)",
             'x.setCellUTFString(1, 1, "%s")' % text.encode("utf-8").decode("latin-1")]
    pages = [1250, 1251, 1252, 1253, 437, 850]
    for cp in pages:
        lines.append("put x.getCellAnsiString(1, 1, %d)" % cp)
    lines.append("put x.getCellString(1, 1)")
    lines.append("put x.getCellAnsiString(1, 1, 65001)")
    out, _ = run([l.encode("latin-1", "replace").decode("latin-1") for l in lines])
    for cp, got in zip(pages + [0], out):
        name = "CP%d" % (cp or 1252)
        # iconv converts character by character; those the code page lacks are given as '?'.
        want = b""
        for ch in text:
            r = subprocess.run(["iconv", "-f", "UTF-8", "-t", name], input=ch.encode("utf-8"), capture_output=True)
            want += r.stdout if r.returncode == 0 else b"?"
        check(unquote(got).encode("latin-1") == want, "iconv %s: got %r want %r" % (name, got, want))
    check(out[-1] == '""', "UTF-8 code page gives nothing: %s" % out[-1])


def rtf_against_unrtf(book_path):
    out, _ = run(['x = new(xtra "qevXLS")', 'x.loadFromFile("%s")' % book_path, "put x.GetCellRTF(1, 5)",
                  "put x.GetCellRTF(1, 4)"])
    rtf = unquote(out[0])
    if not shutil.which("unrtf"):
        print("unrtf not installed: rich text checked by the unit tests only")
        return
    # A number cell's rich text shows the number as its format does.
    dated = subprocess.run(["unrtf", "--text"], input=unquote(out[1]).encode("latin-1"), capture_output=True, timeout=30)
    check("2024-02-29 13:05:07" in dated.stdout.decode("latin-1"), "unrtf text of a date cell: %r" % dated.stdout[-100:])
    html = subprocess.run(["unrtf", "--html"], input=rtf.encode("latin-1"), capture_output=True, timeout=30)
    text = subprocess.run(["unrtf", "--text"], input=rtf.encode("latin-1"), capture_output=True, timeout=30)
    h = html.stdout.decode("latin-1")
    t = text.stdout.decode("latin-1")
    check(html.returncode == 0 and text.returncode == 0, "unrtf failed: " + html.stderr.decode("latin-1"))
    check("plain bold {italic}" in t, "unrtf text: %r" % t[-200:])
    check(re.search(r"<b>(<[^>]*>)*bold", h) is not None, "unrtf shows the bold run: %r" % h[-400:])
    check("Times New Roman" in h and "Courier New" in h, "unrtf shows the fonts")
    check(re.search(r"<i>(<[^>]*>)*\s*\{italic\}", h) is not None, "unrtf shows the italic run")
    check("#ff0000" in h.lower(), "unrtf shows the red run")


def save_and_read_back(work):
    saved = os.path.join(work, "made-by-methods.xls")
    lines = ['x = new(xtra "qevXLS")', "x.setActiveSheet(1)",
             'x.setCellString(1, 1, "Hello")', "x.SetCellDouble(2, 1, 2.5)", "x.SetCellInteger(3, 1, 42)",
             "x.SetCellBoolean(1, 2, 1)", 'x.setCellUTFString(2, 2, "%s")' % "Łódź".encode("utf-8").decode("latin-1"),
             "x.SetCellDateTime(3, 2, [#year: 2024, #month: 2, #day: 29, #hour: 13, #minute: 5, #second: 7])",
             'x.SetCellFormula(4, 1, "B1*4")',
             'x.saveToFile("%s")' % saved, "put x.errorMsg()",
             'y = new(xtra "qevXLS")', 'y.loadFromFile("%s")' % saved, "put y.errorMsg()",
             "put y.getCellString(1, 1)", "put y.GetCellDouble(2, 1)", "put y.GetCellInteger(3, 1)",
             "put y.GetCellBoolean(1, 2)", "put y.getCellUTFString(2, 2)", "put y.GetCellDateTime(3, 2)"]
    out, _ = run(lines)
    if "not built in" in out[0]:
        print("workbook writer not in this build: save checks skipped")
        return None
    check(out[0] == '""', "save: " + out[0])
    check(out[1:] == ['""', '"Hello"', "2.5000", "42", "1", '"%s"' % "Łódź".encode("utf-8").decode("latin-1"),
                      "[#year: 2024, #month: 2, #day: 29, #hour: 13, #minute: 5, #second: 7]"], "read back: %r" % out)
    book = xlrd.open_workbook(saved)
    sh = book.sheet_by_index(0)
    check(sh.cell_value(0, 0) == "Hello" and sh.cell_value(0, 1) == 2.5 and sh.cell_value(0, 2) == 42, "xlrd row 1")
    check(sh.cell(1, 0).ctype == xlrd.XL_CELL_BOOLEAN and sh.cell_value(1, 1) == "Łódź", "xlrd row 2")
    check(xlrd.xldate_as_tuple(sh.cell_value(1, 2), book.datemode) == (2024, 2, 29, 13, 5, 7), "xlrd date")
    return saved


def new_book_defaults(work):
    """A new instance's saved workbook carries the component's starting values."""
    import olefile, struct
    path = os.path.join(work, "new-instance.xls")
    out, _ = run(['x = new(xtra "qevXLS")', 'x.saveToFile("%s")' % path, "put x.errorMsg()"])
    check(out == ['""'], "new instance save: %r" % out)
    stream = olefile.OleFileIO(path).openstream("Workbook").read()
    recs, pos = {}, 0
    while pos + 4 <= len(stream):
        rid, size = struct.unpack_from("<HH", stream, pos)
        recs.setdefault(rid, []).append(stream[pos + 4:pos + 4 + size])
        pos += 4 + size
    word = lambda rid, off=0: struct.unpack_from("<H", recs[rid][0], off)[0] if rid in recs else None
    check(word(0x000C) == 100, "CALCCOUNT %r" % word(0x000C))
    check(0x0010 in recs and abs(struct.unpack_from("<d", recs[0x0010][0])[0] - 0.001) < 1e-12, "DELTA")
    check(word(0x000E) == 1, "PRECISION %r" % word(0x000E))
    check(word(0x0055) == 8, "DEFCOLWIDTH %r" % word(0x0055))
    check((word(0x0225), word(0x0225, 2)) == (0, 255), "DEFAULTROWHEIGHT %r" % ((word(0x0225), word(0x0225, 2)),))
    check(word(0x023E) == 0x06B6, "WINDOW2 options %r" % word(0x023E))
    check(word(0x0081) == 0x04C1, "WSBOOL %r" % word(0x0081))
    if 0x00A1 in recs:
        paper, scale, _, _, _, options, resolution = struct.unpack_from("<HHHHHHH", recs[0x00A1][0])
        check((paper, scale, options & 0x02, resolution) == (9, 100, 2, 600), "SETUP %r" % ((paper, scale, options, resolution),))
    book = xlrd.open_workbook(path)
    check(book.sheet_names() == ["Sheet1"] and book.biff_version == 80, "new book: %r" % book.sheet_names())


def logged_error_changes_date_cells(work):
    """After a logged error new date cells get the month.day.year format, older ones keep theirs."""
    path = os.path.join(work, "date-formats.xls")
    when = "[#year: 2024, #month: 2, #day: 29, #hour: 0, #minute: 0, #second: 0]"
    run(['x = new(xtra "qevXLS")', "x.setActiveSheet(1)", "x.SetCellDateTime(1, 1, %s)" % when,
         'x.errorLog("", 1)', "x.setActiveSheet(9)", "x.lastRow()", "x.setActiveSheet(1)",
         "x.SetCellDateTime(1, 2, %s)" % when, 'x.saveToFile("%s")' % path])
    book = xlrd.open_workbook(path, formatting_info=True)
    sh = book.sheet_by_index(0)
    formats = [book.format_map[book.xf_list[sh.cell_xf_index(r, 0)].format_key].format_str for r in (0, 1)]
    check(formats == ["M/d/yyyy", "mm.dd.yyyy"], "date formats before and after a logged error: %r" % formats)


def libreoffice_opens(saved, work):
    profile = os.path.join(work, "profile")
    r = subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + profile, "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76",
                        "--outdir", work, saved], capture_output=True, timeout=180)
    csv = os.path.join(work, "made-by-methods.csv")
    check(r.returncode == 0 and os.path.exists(csv), "LibreOffice could not open the saved file")
    if os.path.exists(csv):
        rows = open(csv, encoding="utf-8", errors="replace").read().splitlines()
        check(rows[0].startswith("Hello,2.5,42,10"), "LibreOffice reads %r" % rows[:2])
        check(rows[1].split(",")[0] in ("TRUE", "1") and rows[1].split(",")[1] == "Łódź", "LibreOffice reads %r" % rows[:2])


def version_against_objdump():
    """xtraVersion gives the strings objdump finds in the module's version-block section."""
    dump = subprocess.run(["objdump", "-s", "-j", ".version_block", os.path.join(xtras, "qevXLS.so")],
                          capture_output=True, text=True, timeout=30).stdout
    raw = b""
    for line in dump.splitlines():
        m = re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ?){1,4})", line)
        if m:
            raw += bytes.fromhex(m.group(1).replace(" ", ""))
    text = raw.decode("utf-16-le", "replace")
    check("VS_VERSION_INFO" in text, "objdump shows no version block")
    out, _ = run(['x = new(xtra "qevXLS")', "put x.xtraVersion()"])
    props = dict(re.findall(r'#(\w+): "([^"]*)"', out[0]))
    check(list(props)[:2] == ["FileType", "CompanyName"] and len(props) == 10, "xtraVersion: %s" % out[0])
    for key in ("CompanyName", "ProductName", "FileVersion", "InternalName", "OriginalFileName"):
        check(props.get(key) and (key if key != "OriginalFileName" else "OriginalFilename") + "\0" in text and
              "\0" + props[key] + "\0" in text.replace(key, "\0"), "%s %r not in the section" % (key, props.get(key)))


def path_in_code_page(work):
    """Lingo paths are code-page text: byte 0xE9 names the file "é" (UTF-8) here."""
    named = os.path.join(work, "caf\u00e9.xls")
    shutil.copy(os.path.join(data, "book-xlwt.xls"), named)
    out, _ = run(['x = new(xtra "qevXLS")', 'x.loadFromFile("%s")' % named, "put x.errorMsg()",
                  "put x.getCellString(1, 1)"])  # the script file is written in Latin-1
    check(out == ['""', '"Hello"'], "code-page path: %r" % out)


def method_table_listed():
    """xtrahost --list prints the method table as registered, line for line."""
    r = subprocess.run([xtrahost, "--list", "--xtras", xtras], capture_output=True, timeout=60)
    golden = open(os.path.join(data, "msgtable.txt"), "rb").read()
    check(golden in r.stdout, "--list differs from msgtable.txt: %r" % r.stdout[:200])


def error_dialog_and_projector():
    _, err = run(['x = new(xtra "qevXLS")', "x.errorDialog(1)", "x.lastRow()", "x.errorDialog(0)", "x.lastCol()"])
    check(err.count("List index out of bounds (-1)") == 1, "one error box in author mode: %r" % err)
    _, err = run(['x = new(xtra "qevXLS")', "x.errorDialog(1)", "x.lastRow()"], mode="projector")
    check("List index" not in err, "no error box in a projector: %r" % err)


work = tempfile.mkdtemp()
try:
    for name in ("book-libreoffice.xls", "book-xlwt.xls"):
        cells_against_xlrd(os.path.join(data, name))
        used_range(os.path.join(data, name))
    strings_against_iconv()
    rtf_against_unrtf(os.path.join(data, "book-libreoffice.xls"))
    method_table_listed()
    error_dialog_and_projector()
    path_in_code_page(work)
    version_against_objdump()
    edits_against_gnumeric(os.path.join(data, "book-calc.xls"), work)
    saved = save_and_read_back(work)
    if saved:
        new_book_defaults(work)
        logged_error_changes_date_cells(work)
        date_cells_of_an_npm_book(work)
        libreoffice_opens(saved, work)
finally:
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
