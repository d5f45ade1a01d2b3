#!/usr/bin/python3
# The corpus check's own judgement, on a folder of two files made here: a
# workbook xlwt writes (numbers, text, a boolean, an error, formulas), which
# every check passes, and a file of no known format, which the engine refuses
# with its message and no reader reads: reported, never a shortfall. A list
# of known shortfalls, when one is named, decides the exit status: what it
# does not name fails the run, and so does what it names that no longer
# happens. Without one, a folder other than the default corpus is judged
# alone. LibreOffice is left out here (its start alone takes longer
# than the rest).
#   corpus_check_test.py BUILD
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import corpus  # noqa: E402

import xlwt  # noqa: E402


def check(what, ok):
    if not ok:
        print("FAILED:", what)
        sys.exit(1)


def comparisons():
    same = corpus.same_value
    check("a number through decimal text", same(("n", "0.1"), ("n", "0.10000000000000001")))
    check("numbers within 1e-9 relative", same(("n", "1e20"), ("n", "1.00000000001e20")))
    check("a number that differs", not same(("n", "1"), ("n", "1.000001")))
    check("a formula takes the other side's kind", same(("f", "abc"), ("s", "abc")) and same(("f", "2"), ("n", "2.0")))
    check("text is not a number", not same(("s", "2"), ("n", "2")))
    check("errors", same(("e", "#DIV/0!"), ("e", "#DIV/0!")) and not same(("e", "#N/A"), ("n", "0")))
    original = {(0, 0, 0): ("n", "1"), (0, 0, 1): ("s", "x"), (0, 0, 2): ("n", "5"), (0, 0, 3): ("n", "0.5")}
    copy = {(0, 0, 0): ("e", "#NAME?"), (0, 0, 1): ("s", ""), (0, 0, 2): ("n", "6"), (0, 0, 3): ("n", "0.7")}
    n, first = corpus.losses(original, copy, {(0, 0, 3)})
    check("losses: an error, an emptied text, a changed value; a volatile result aside: %r" % first,
          n == 3 and first[0] == "1 lost, 1 errors, 1 changed")


def run(build, folder, known, *options):
    p = subprocess.run([sys.executable, os.path.join(HERE, "..", "corpus.py"), "--build", build, "--jobs", "2",
                        "--without-libreoffice"] + (["--known", known] if known else []) + list(options) + [folder],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return p.returncode, p.stdout


def main():
    build = os.path.abspath(sys.argv[1])
    comparisons()
    with tempfile.TemporaryDirectory() as tmp:
        folder = os.path.join(tmp, "corpus")
        os.makedirs(os.path.join(folder, "sub"))
        wb = xlwt.Workbook()
        ws = wb.add_sheet("Values")
        ws.write(0, 0, 1.25)
        ws.write(0, 1, "Zürich")
        ws.write(0, 2, True)
        ws.write(1, 0, xlwt.Formula("A1*4"))
        ws.write(1, 1, xlwt.Formula('"a"&"b"'))
        ws.write(2, 0, 1e-7)
        wb.add_sheet("Second").write(3, 3, -42)
        wb.save(os.path.join(folder, "sub", "good.xls"))
        with open(os.path.join(folder, "bad.xls"), "wb") as f:
            f.write(b"this is no workbook\n" * 40)
        known = os.path.join(tmp, "known.txt")

        # Another folder than the default corpus, without a list: judged alone.
        rc, out = run(build, folder, None)
        check("a folder of one's own is judged alone; the refused file is reported:\n" + out,
              rc == 0 and "bad.xls  refused (no reader opens it either):" in out and "differences" not in out
              and "1 files no reader opens" in out and "sub/good.xls" not in out)
        rc, out = run(build, folder, None, "--update")
        check("the default corpus's list is never rewritten from another folder:\n" + out, rc != 0)

        open(known, "w").close()
        rc, out = run(build, folder, known)
        check("a run against an empty list passes:\n" + out, rc == 0 and "bad.xls  refused" in out)
        rc, out = run(build, folder, known, "--update")
        with open(known) as f:
            entries = [l.split()[:2] for l in f if not l.startswith("#")]
        check("the update lists no refused file: %r" % entries, rc == 0 and entries == [])
        with open(known, "a") as f:
            f.write("bad.xls open refused: said to fall short\n")
        rc, out = run(build, folder, known)
        check("a refused file listed as a shortfall is taken off the list:\n" + out,
              rc == 1 and "open NO LONGER FALLS SHORT" in out)
        with open(known, "w") as f:
            f.write("sub/good.xls cells said to differ\n")
        rc, out = run(build, folder, known)
        check("a listed shortfall that no longer happens fails the run:\n" + out,
              rc == 1 and "sub/good.xls  cells NO LONGER FALLS SHORT" in out)
    print("OK")


main()
