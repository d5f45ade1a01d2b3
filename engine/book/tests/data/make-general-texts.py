#!/usr/bin/python3
# Builds general-texts.tsv: what the General format shows for a table of
# numbers, by npm ssf (SSF.format("General", v), the 11-character field of the
# General format) and by LibreOffice (cell.getString() of a General cell of a
# workbook written from the public SpreadsheetML format, through UNO), side by
# side: LibreOffice shows up to 15 digits where ssf fills the field.
# Run from anywhere; needs soffice, python3-uno and tools/npm (npm install).
import importlib.util, json, os, shutil, subprocess, tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))

spec = importlib.util.spec_from_file_location("format_texts", os.path.join(HERE, "make-format-texts.py"))
format_texts = importlib.util.module_from_spec(spec)
spec.loader.exec_module(format_texts)

VALUES = [
    # whole numbers: up to 11 digits whole, then six digits and an exponent
    0, 1, -1, 42, 100000, 1234567, 9999999999, 99999999999, -99999999999, 100000000000, 123456789012,
    -123456789012, 999999999999, 1e15, 1e20, -1e20, 1.5e20, 1e100, 1e300, 1.7976931348623157e308,
    # fractions rounded to the field
    0.5, 0.1 + 0.2, 1.0 / 3, 2.0 / 3, -1.0 / 3, 3.14159265358979, -2.75, 1234.5678, 123456.789012,
    1234567.891234, 12345678.9, 0.999999999999, 9.99999999999, 0.9999999999, 99999.9999999, 1234567890.12,
    9999999999.5, 99999999999.4, 99999999999.5,
    # eleven whole digits and a fraction: rounded to the units
    12345678901.4, 12345678901.6, -98129912098.8167, 43823004764.7807,
    # small numbers: fixed while the field holds their digits
    0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001, 1e-7, 1e-9, 1e-10, 1.5e-10, 1e-11, 1e-20, 1e-300,
    0.00012345, 0.000123456789, 1.23e-5, 1.23e-7, -1.23e-7, 1.23456e-7, 1.23456789e-7, 0.0000123456789,
    6.5e-8, 6.5003e-8, 6.50004e-8, 6.50003831784439e-08, 9.9e-10, 9.99e-10, 9.99999e-10, 1.000005e-9,
    0.00009999999999,
]
# A sweep of mantissas over the decades where the forms change.
for mantissa in ("1", "1.5", "1.23456", "1.234567891", "9.999995", "-4.5"):
    for exp in range(-12, 17):
        VALUES.append(float("%se%d" % (mantissa, exp)))


def ssf_texts(values):
    node = ("const SSF=require(process.argv[1]+'/ssf');const v=JSON.parse(require('fs').readFileSync(0));"
            "console.log(JSON.stringify(v.map(x=>SSF.format('General',x))));")
    out = subprocess.run(["node", "-e", node, os.path.join(ROOT, "tools/npm/node_modules")],
                         input=json.dumps(values), capture_output=True, text=True, check=True).stdout
    return json.loads(out)


def main():
    values = []
    for v in VALUES:
        if float(v) not in values:
            values.append(float(v))
    work = tempfile.mkdtemp(prefix="general-texts-")
    try:
        path = os.path.join(work, "general.xlsx")
        cases = [("General", v) for v in values]
        format_texts.xlsx(path, cases)
        lo = format_texts.libreoffice_texts(path, len(cases), work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ssf = ssf_texts(values)
    with open(os.path.join(HERE, "general-texts.tsv"), "w", encoding="utf-8", newline="") as out:
        out.write("# Made by make-general-texts.py: value, what npm ssf shows under General (the\n"
                  "# 11-character field), what LibreOffice shows under General.\n")
        for v, a, b in zip(values, ssf, lo):
            out.write("%r\t%s\t%s\n" % (v, a, b))
    print("%d values, %d shown alike" % (len(values), sum(a == b for a, b in zip(ssf, lo))))


main()
