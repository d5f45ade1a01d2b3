# Lists what LibreOffice sees of workbooks' validations, conditional formats,
# hyperlinks and filter ranges, one line each, for every file given:
#   FILE: val SHEET!CELL CONDITION | cf RANGE CONDITIONS | link SHEET!CELL HREF | filter RANGE
# and with --fields first, after each filter range its conditions:
#   FILE: filter-field FIELD OPERATOR VALUE
# The files are converted to flat ODF in one LibreOffice run in a temporary folder.
import os, re, subprocess, sys, tempfile
import xml.etree.ElementTree as ET

NS = {
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "xlink": "http://www.w3.org/1999/xlink",
    "calcext": "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0",
}
T = "{%s}" % NS["table"]


def col_name(c):
    s = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s


FIELDS = False


def listing(fods):
    root = ET.parse(fods).getroot()
    conditions = {}
    for v in root.iter(T + "content-validation"):
        conditions[v.get(T + "name")] = v.get(T + "condition")
    out = []
    for table in root.iter(T + "table"):
        name = table.get(T + "name")
        row = 0
        for r in table.iter(T + "table-row"):
            rrep = int(r.get(T + "number-rows-repeated", "1"))
            col = 0
            for c in r:
                if c.tag not in (T + "table-cell", T + "covered-table-cell"):
                    continue
                crep = int(c.get(T + "number-columns-repeated", "1"))
                val = c.get(T + "content-validation-name")
                links = [a.get("{%s}href" % NS["xlink"]) for a in c.iter("{%s}a" % NS["text"])]
                for dr in range(min(rrep, 50)):
                    for dc in range(min(crep, 50)):
                        cell = "%s!%s%d" % (name, col_name(col + dc), row + dr + 1)
                        if val:
                            out.append("val %s %s" % (cell, conditions.get(val)))
                        for h in links:
                            out.append("link %s %s" % (cell, h))
                col += crep
            row += rrep
    for f in root.iter("{%s}conditional-format" % NS["calcext"]):
        conds = [c.get("{%s}value" % NS["calcext"]) for c in f.iter("{%s}condition" % NS["calcext"])]
        rng = f.get("{%s}target-range-address" % NS["calcext"]).replace(".", "!")
        out.append("cf %s %s" % (rng, "|".join(conds)))
    for d in root.iter(T + "database-range"):
        if d.get(T + "display-filter-buttons") == "true":
            out.append("filter %s" % d.get(T + "target-range-address").replace(".", "!"))
            if FIELDS:
                for c in d.iter(T + "filter-condition"):
                    out.append("filter-field %s %s %s" % (c.get(T + "field-number"), c.get(T + "operator"),
                                                          c.get(T + "value")))
    return out


def main(files):
    with tempfile.TemporaryDirectory() as tmp:
        names = []
        for i, f in enumerate(files):
            name = "f%d.xls" % i
            os.symlink(os.path.abspath(f), os.path.join(tmp, name))
            names.append(name)
        subprocess.run(["soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + tmp + "/profile",
                        "--convert-to", "fods", "--outdir", tmp] + names,
                       cwd=tmp, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for i, f in enumerate(files):
            fods = os.path.join(tmp, "f%d.fods" % i)
            lines = listing(fods) if os.path.exists(fods) else ["not converted"]
            for l in lines:
                print("%s: %s" % (os.path.basename(f), l))


if __name__ == "__main__":
    args = sys.argv[1:]
    if args[:1] == ["--fields"]:
        FIELDS = True
        args = args[1:]
    main(args)
