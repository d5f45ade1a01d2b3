# Lists what LibreOffice and Gnumeric see of the charts of workbooks, one
# line per chart, in drawing order, for every file given:
#   FILE: lo CLASS SERIES-RANGES          (LibreOffice's chart class and the value ranges of its series)
#   FILE: gnumeric PLOT SERIES-RANGES     (Gnumeric's plot type and the value vectors of its series)
#   FILE: gnumeric-says MESSAGE           (what ssconvert reports while reading, one line each)
# The files are converted to flat ODF in one LibreOffice run in a temporary
# folder, with a profile of their own.
import gzip, os, re, subprocess, sys, tempfile
import xml.etree.ElementTree as ET

NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "chart": "urn:oasis:names:tc:opendocument:xmlns:chart:1.0",
}
C = "{%s}" % NS["chart"]


def libreoffice(folder, files):
    subprocess.run(["soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + folder + "/profile",
                    "--convert-to", "fods", "--outdir", folder] + files,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    for f in files:
        name = os.path.basename(f)
        fods = os.path.join(folder, os.path.splitext(name)[0] + ".fods")
        if not os.path.exists(fods):
            print("%s: lo not-converted" % name)
            continue
        for chart in ET.parse(fods).iter(C + "chart"):
            ranges = [s.get(C + "values-cell-range-address", "-") for s in chart.iter(C + "series")]
            print("%s: lo %s %s" % (name, chart.get(C + "class"), " ".join(ranges)))


def gnumeric(folder, path):
    name = os.path.basename(path)
    out = os.path.join(folder, name + ".gnumeric")
    run = subprocess.run(["ssconvert", "--export-type=Gnumeric_XmlIO:sax", path, out],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    for line in run.stderr.decode(errors="replace").splitlines():
        # Without the process id, the time and addresses.
        line = re.sub(r"^(\*\* )?\(ssconvert:\d+\): ([\w:-]+) \*\*: [\d:.]+: ", r"\2 ", line)
        line = re.sub(r"0x[0-9a-f]{6,}", "0x?", line).strip()
        if line:
            print("%s: gnumeric-says %s" % (name, line))
    if not os.path.exists(out):
        return
    text = gzip.open(out).read().decode()
    # Each plot, then the value vectors (dimension 1) of its series.
    for plot in re.split(r'(?=<GogObject role="Plot")', text)[1:]:
        kind = re.match(r'<GogObject role="Plot" type="(\w+)"', plot).group(1)
        plot = plot.split('<GogObject type="GogGraph"')[0]
        values = re.findall(r'<dimension id="1" type="\w+">([^<]*)</dimension>', plot)
        print("%s: gnumeric %s %s" % (name, kind, " ".join(values)))


def main(files):
    with tempfile.TemporaryDirectory() as folder:
        libreoffice(folder, files)
        for f in files:
            gnumeric(folder, f)


main(sys.argv[1:])
