#!/usr/bin/python3
# Lists what Gnumeric (ssconvert) reads of a workbook: what it reports while
# reading (without process ids, times and addresses), then its sheet objects
# (each element as Gnumeric writes it: kind, name, place, label, link) and
# its cells, one line each, sorted.
#   GnumericListing.py FILE
import gzip, os, re, subprocess, sys, tempfile

with tempfile.TemporaryDirectory() as folder:
    out = os.path.join(folder, "book.gnumeric")
    run = subprocess.run(["ssconvert", "--export-type=Gnumeric_XmlIO:sax", sys.argv[1], out],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    for line in run.stderr.decode(errors="replace").splitlines():
        line = re.sub(r"\(ssconvert:\d+\)", "", line)
        line = re.sub(r"\d\d:\d\d:\d\d\.\d+: ", "", line)
        line = re.sub(r"0x[0-9a-f]{6,}", "0x?", line).strip()
        if line:
            print("says", line)
    if not os.path.exists(out):
        print("not-converted")
        sys.exit(0)
    text = gzip.open(out).read().decode()
    lines = []
    for block in re.findall(r"<gnm:Objects>(.*?)</gnm:Objects>", text, re.S):
        lines += ["object " + m for m in re.findall(r"<gnm:\w+[^>]*>", block)]
    lines += ["cell " + m for m in re.findall(r'<gnm:Cell [^>]*>[^<]*', text)]
    for line in sorted(lines):
        print(line)
