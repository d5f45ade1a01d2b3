#!/usr/bin/python3
# Files with names outside ASCII, opened and saved through xtrahost as a user types
# them: the script is UTF-8 (from -e, a file or standard input), Lingo strings are in
# the host's code page (Windows-1252), and the Xtra's file names reach the disk as
# UTF-8. The saved books are read back by xlrd. --bytes keeps a script written in
# the code page byte for byte.
# Usage: names_check.py XTRAHOST XTRA_DIR DATA_DIR
import os, shutil, subprocess, sys, tempfile
import xlrd

xtrahost, xtras, data = sys.argv[1:4]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def run(args, work, stdin=None):
    r = subprocess.run([xtrahost, "--xtras", xtras] + args, cwd=work, input=stdin, capture_output=True, timeout=60)
    return r.returncode, r.stdout, r.stderr


def lines_args(lines):
    return sum((["-e", l] for l in lines), [])


def fresh(work, name):
    folder = os.path.join(work, name)
    os.mkdir(folder)
    shutil.copy(os.path.join(data, "names-xlwt.xls"), os.path.join(folder, "Zürich.xls"))
    return folder


def names(folder):
    return sorted(os.listdir(os.fsencode(folder)))


SCRIPT = ['x = new(xtra "qevXLS")',
          'x.loadFromFile("Zürich.xls")',
          'put x.errorMsg()',
          'put x.getCellString(1, 1)',
          'put x.getCellUTFString(1, 1)',
          'x.setCellString(1, 2, "Köln – Grüße")',
          'x.saveToFile("Köln.xls")',
          'put x.errorMsg()']
# getCellUTFString gives the UTF-8 bytes of the cell as a Lingo string; the window
# shows those bytes as the host would, as Windows-1252 characters.
WANT = '-- ""\n-- "Zürich"\n-- "ZÃ¼rich"\n-- ""\n'.encode("utf-8")


def saved_as_utf8_names(folder, how, others=()):
    check(names(folder) == sorted(["Köln.xls".encode(), "Zürich.xls".encode()] + list(others)),
          "%s: files on disk %r" % (how, names(folder)))
    path = os.path.join(folder, "Köln.xls")
    if os.path.exists(path):
        sheet = xlrd.open_workbook(path).sheet_by_index(0)
        check(sheet.cell_value(0, 0) == "Zürich" and sheet.cell_value(1, 0) == "Köln – Grüße"
              and sheet.cell_value(0, 1) == 8001, "%s: xlrd reads %r" % (how, sheet.row_values(0) + sheet.row_values(1)))


def every_source_of_script_text(work):
    # -e lines.
    folder = fresh(work, "e")
    code, out, err = run(lines_args(SCRIPT), folder)
    check((code, out, err) == (0, WANT, b""), "-e: %r %r %r" % (code, out, err))
    saved_as_utf8_names(folder, "-e")
    # A script file, with the byte-order mark some editors write.
    folder = fresh(work, "file")
    with open(os.path.join(folder, "cities.lingo"), "wb") as f:
        f.write(b"\xef\xbb\xbf" + "\n".join(SCRIPT).encode("utf-8") + b"\n")
    code, out, err = run(["cities.lingo"], folder)
    check((code, out, err) == (0, WANT, b""), "file: %r %r %r" % (code, out, err))
    saved_as_utf8_names(folder, "file", [b"cities.lingo"])
    # Standard input.
    folder = fresh(work, "stdin")
    code, out, err = run([], folder, stdin="\n".join(SCRIPT).encode("utf-8"))
    check((code, out, err) == (0, WANT, b""), "stdin: %r %r %r" % (code, out, err))
    saved_as_utf8_names(folder, "stdin")


def characters_the_code_page_lacks(work):
    folder = fresh(work, "lacking")
    code, out, err = run(lines_args(['x = new(xtra "qevXLS")', 'put "Zürich"', 'x.saveToFile("Łódź.xls")',
                                     'put "not reached"']), folder)
    check(code == 1 and out == '-- "Zürich"\n'.encode(), "lacking: %r %r" % (code, out))
    check(err == 'line 3: the host\'s code page (Windows-1252) has no character "Ł" (U+0141)\n'.encode(),
          "lacking: %r" % err)
    check(names(folder) == ["Zürich.xls".encode()], "lacking: files %r" % names(folder))
    # Bytes that are not UTF-8 are refused, the line named.
    code, out, err = run([], folder, stdin=b'put 1\nput "M\xfcnchen"\n')
    check(code == 1 and out == b"-- 1\n" and err.startswith(b"line 2: the line is not UTF-8 text"),
          "not UTF-8: %r %r %r" % (code, out, err))


def bytes_switch(work):
    # A script in the code page runs as it always did.
    folder = fresh(work, "bytes")
    script = os.path.join(folder, "cp1252.lingo")
    with open(script, "wb") as f:
        f.write("\n".join(['x = new(xtra "qevXLS")', 'x.loadFromFile("Zürich.xls")', 'put x.getCellString(1, 1)',
                           'x.saveToFile("München.xls")', 'put x.errorMsg()']).encode("cp1252") + b"\n")
    code, out, err = run(["--bytes", script], folder)
    check((code, out, err) == (0, b'-- "Z\xfcrich"\n-- ""\n', b""), "--bytes: %r %r %r" % (code, out, err))
    check(names(folder) == sorted([b"M\xc3\xbcnchen.xls", b"Z\xc3\xbcrich.xls", b"cp1252.lingo"]),
          "--bytes: files %r" % names(folder))
    # A UTF-8 script under --bytes passes its bytes as they are: the name the Xtra
    # sees is the code page's reading of them ("ZÃ¼rich.xls"), which is not there.
    code, out, err = run(["--bytes"] + lines_args(['x = new(xtra "qevXLS")', 'x.loadFromFile("Zürich.xls")',
                                                   'put x.errorMsg()']), folder)
    check(code == 0 and out.startswith(b'-- "Cannot open file "Z') and b'rich.xls". ' in out,
          "--bytes UTF-8: %r" % out)


work = tempfile.mkdtemp()
try:
    every_source_of_script_text(work)
    characters_the_code_page_lacks(work)
    bytes_switch(work)
finally:
    shutil.rmtree(work)
for f in failures:
    print("FAIL", f)
print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
