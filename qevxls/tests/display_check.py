#!/usr/bin/python3
# What a cell shows, through xtrahost, against independent readers: the rich
# strings of workbooks that LibreOffice and Gnumeric wrote, character by
# character in GetCellRTF against xlrd's formatting_info runs, and in a saved
# copy; number formats
# with characters Windows-1252 lacks; dates of a 1904 workbook against xlrd;
# a time-only SetCellDateTime read back by xlrd; file names in error texts and
# the error log in the host's code page.
# Usage: display_check.py XTRAHOST XTRA_DIR DATA_DIR
import os, re, shutil, subprocess, sys, tempfile
import xlrd

xtrahost, xtras, data = sys.argv[1:4]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def run(lines, cwd=None):
    args = [xtrahost, "--xtras", xtras]
    for l in lines:
        args += ["-e", l]
    r = subprocess.run(args, capture_output=True, timeout=120, cwd=cwd)
    if r.returncode != 0:
        raise SystemExit("xtrahost failed: %r" % r.stderr)
    return [l[3:] for l in r.stdout.decode("utf-8").split("\n") if l.startswith("-- ")]


def unquote(s):
    assert s.startswith('"') and s.endswith('"'), s
    return s[1:-1]


TOKEN = re.compile(r"\\([a-z]+)(-?\d+)? ?|\\'([0-9a-f]{2})|\\([{}\\])|([{}])|([^\\{}])")


def rtf_characters(rtf):
    """(character, (font name, bold, italic, underline, half points, rgb)) of the
    body of one of our RTF documents."""
    fonts = dict((int(n), name) for n, name in re.findall(r"\{\\f(\d+)\\fnil ([^}]*)\}", rtf))
    table = re.search(r"\{\\colortbl([^}]*)\}", rtf).group(1)
    colours = [tuple(int(x) for x in c) for c in re.findall(r"\\red(\d+)\\green(\d+)\\blue(\d+);", table)]
    body = rtf[rtf.index("\\plain ") + len("\\plain "):-1]
    state = {"f": 0, "fs": 20, "b": 0, "i": 0, "ul": 0, "cf": 0}
    out = []
    pos = 0
    skip = 0
    while pos < len(body):
        m = TOKEN.match(body, pos)
        assert m, body[pos:]
        pos = m.end()
        word, num, hexa, esc, brace, ch = m.groups()
        text = None
        if word == "u":
            text = chr(int(num) % 65536)
            skip = 1
        elif word == "tab":
            text = "\t"
        elif word == "par":
            text = "\n"
        elif word:
            state[word] = int(num) if num is not None else 0
        elif hexa:
            text = bytes([int(hexa, 16)]).decode("cp1252")
        elif esc:
            text = esc
        elif ch is not None:
            if skip:
                skip -= 1
                continue
            text = ch
        if text is not None:
            cf = state["cf"]
            out.append((text, (fonts[state["f"]], bool(state["b"]), bool(state["i"]), bool(state["ul"]), state["fs"],
                               colours[cf] if cf < len(colours) else None)))
    return out


def xlrd_characters(book, sheet, r, c):
    cell = sheet.cell(r, c)
    runs = sheet.rich_text_runlist_map.get((r, c), [])
    default = book.xf_list[cell.xf_index].font_index
    out = []
    for i, ch in enumerate(cell.value):
        idx = default
        for start, font in runs:
            if start <= i:
                idx = font
        f = book.font_list[idx]
        rgb = book.colour_map.get(f.colour_index) or (0, 0, 0)
        out.append((ch, (f.name, f.weight >= 700, bool(f.italic), f.underline_type != 0, f.height // 10, rgb)))
    return out


def rich_strings_against_xlrd(name):
    path = os.path.join(data, name)
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_index(0)
    cells = [(r, 0) for r in range(sheet.nrows) if sheet.cell(r, 0).ctype == xlrd.XL_CELL_TEXT]
    check(len(cells) >= 5 and all((r, c) in sheet.rich_text_runlist_map for r, c in cells),
          "%s: rich strings %r" % (name, cells))
    out = run(['x = new(xtra "qevXLS")', 'x.loadFromFile("%s")' % path] +
              ["put x.GetCellRTF(%d, %d)" % (c + 1, r + 1) for r, c in cells])
    starting = 0
    for (r, c), rtf in zip(cells, out):
        ours, theirs = rtf_characters(unquote(rtf)), xlrd_characters(book, sheet, r, c)
        check(ours == theirs, "%s row %d: ours %r\n  xlrd %r" % (name, r + 1, ours, theirs))
        starting += any(s == 0 for s, _ in sheet.rich_text_runlist_map[(r, c)])
    check(starting >= 4, "%s: %d strings with a run at the first character" % (name, starting))
    # The runs survive a save: xlrd reads the copy's characters as the original's.
    work = tempfile.mkdtemp()
    try:
        copy = os.path.join(work, "copy.xls")
        out = run(['x = new(xtra "qevXLS")', 'x.loadFromFile("%s")' % path, 'x.saveToFile("%s")' % copy,
                   "put x.errorMsg()"])
        check(out == ['""'], "%s: save %r" % (name, out))
        cbook = xlrd.open_workbook(copy, formatting_info=True)
        csheet = cbook.sheet_by_index(0)
        for r, c in cells:
            check(xlrd_characters(cbook, csheet, r, c) == xlrd_characters(book, sheet, r, c),
                  "%s row %d: runs of the saved copy differ" % (name, r + 1))
    finally:
        shutil.rmtree(work)


def numbers_outside_the_code_page():
    path = os.path.join(data, "rich-lo.xls")
    out = run(['x = new(xtra "qevXLS")', 'x.loadFromFile("%s")' % path, "put x.GetCellRTF(1, 6)",
               "put x.GetCellRTF(1, 7)", "put x.GetCellRTF(1, 8)"])
    texts = ["".join(ch for ch, _ in rtf_characters(unquote(o))) for o in out]
    # The UTF getter gives a text the code page lacks whole: its UTF-8 bytes,
    # which the message window shows as Windows-1252 characters.
    utf = run(['x = new(xtra "qevXLS")', 'x.loadFromFile("%s")' % path, "put x.getCellUTFString(1, 3)"])
    whole = unquote(utf[0]).encode("cp1252", "replace").decode("utf-8", "replace")
    check(whole == "\u0416\u0443\u0440\u043d\u0430\u043b \u4e2d\u6587", "getCellUTFString: %r" % whole)
    check(texts == ["1,234.50 \u20bd", "12\u4e2a", " 25/100"], "number texts %r" % texts)
    check(all("?" in o for o in out[:2]) and "\\u8381?" in out[0], "\\u escapes with ? fallback: %r" % out[:2])


def dates_of_a_1904_book():
    path = os.path.join(data, "date1904-lo.xls")
    book = xlrd.open_workbook(path, formatting_info=True)
    check(book.datemode == 1, "fixture is in the 1904 system")
    sheet = book.sheet_by_index(0)
    rows = [r for r in range(sheet.nrows) if sheet.cell(r, 0).ctype == xlrd.XL_CELL_DATE and sheet.cell(r, 0).value >= 1]
    out = run(['x = new(xtra "qevXLS")', 'x.loadFromFile("%s")' % path, 'x.SetFormatDateTime("yyyy-mm-dd hh:nn:ss")'] +
              sum((["put x.GetCellDateTime(1, %d)" % (r + 1), "put x.GetCellDateTimeStr(1, %d)" % (r + 1)] for r in rows), []))
    check(len(rows) >= 2, "1904 date rows %r" % rows)
    for i, r in enumerate(rows):
        t = xlrd.xldate_as_tuple(sheet.cell(r, 0).value, 1)
        want = "[#year: %d, #month: %d, #day: %d, #hour: %d, #minute: %d, #second: %d]" % t
        check(out[2 * i] == want, "1904 GetCellDateTime row %d: %s, xlrd %s" % (r + 1, out[2 * i], want))
        text = '"%04d-%02d-%02d %02d:%02d:%02d"' % t
        check(out[2 * i + 1] == text, "1904 GetCellDateTimeStr row %d: %s, xlrd %s" % (r + 1, out[2 * i + 1], text))
    # The shown text of a date cell follows the file's date system too.
    out = run(['x = new(xtra "qevXLS")', 'x.loadFromFile("%s")' % path, "put x.GetCellRTF(1, 5)"])
    t = xlrd.xldate_as_tuple(sheet.cell(4, 0).value, 1)
    check(out[0].endswith(' %04d-%02d-%02d %02d:%02d}"' % t[:5]), "1904 date text %s, xlrd %r" % (out[0], t))
    # A date set from Lingo means the same day once saved.
    work = tempfile.mkdtemp()
    try:
        saved = os.path.join(work, "saved1904.xls")
        out = run(['x = new(xtra "qevXLS")', 'x.loadFromFile("%s")' % path,
                   "x.SetCellDateTime(2, 1, [#year: 2024, #month: 2, #day: 29, #hour: 13, #minute: 5, #second: 7])",
                   'x.saveToFile("%s")' % saved, "put x.errorMsg()"])
        check(out == ['""'], "1904 save: %r" % out)
        b = xlrd.open_workbook(saved)
        got = xlrd.xldate_as_tuple(b.sheet_by_index(0).cell_value(0, 1), b.datemode)
        check(got == (2024, 2, 29, 13, 5, 7), "1904 date set from Lingo reads %r in xlrd" % (got,))
    finally:
        shutil.rmtree(work)


def time_only_date_time():
    work = tempfile.mkdtemp()
    try:
        saved = os.path.join(work, "time.xls")
        out = run(['x = new(xtra "qevXLS")', "x.setActiveSheet(1)",
                   "x.SetCellDateTime(1, 1, [#hour: 16, #minute: 17, #second: 30])", "put x.errorMsg()",
                   "put x.GetCellDateTime(1, 1)", 'x.saveToFile("%s")' % saved])
        check(out[:2] == ['""', "[#year: 1899, #month: 12, #day: 30, #hour: 16, #minute: 17, #second: 30]"],
              "time-only SetCellDateTime: %r" % out)
        b = xlrd.open_workbook(saved, formatting_info=True)
        cell = b.sheet_by_index(0).cell(0, 0)
        check(cell.ctype == xlrd.XL_CELL_DATE and xlrd.xldate_as_tuple(cell.value, 0) == (0, 0, 0, 16, 17, 30),
              "time-only cell in xlrd: %r %r" % (cell.ctype, cell.value))
    finally:
        shutil.rmtree(work)


def file_names_in_error_texts():
    work = tempfile.mkdtemp()
    try:
        log = os.path.join(work, "errors.log")
        out = run(['x = new(xtra "qevXLS")', 'x.errorLog("%s", 1)' % log, 'x.loadFromFile("café.xls")',
                   "put x.errorMsg()", 'x.saveToFile("nowhere/Köln.xls")', "put x.errorMsg()"], cwd=work)
        check(len(out) == 2 and "café.xls" in out[0] and "Köln.xls" in out[1] and "Ã" not in "".join(out),
              "error texts: %r" % out)
        with open(log, "rb") as f:
            logged = f.read()
        check(b"caf\xe9.xls" in logged and b"K\xf6ln.xls" in logged and b"\xc3" not in logged,
              "error log in the code page: %r" % logged)
    finally:
        shutil.rmtree(work)


rich_strings_against_xlrd("rich-lo.xls")
rich_strings_against_xlrd("rich-gnumeric.xls")
numbers_outside_the_code_page()
dates_of_a_1904_book()
time_only_date_time()
file_names_in_error_texts()
for f in failures:
    print("FAIL", f)
print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
