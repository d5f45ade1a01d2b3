#!/usr/bin/python3
# loadFromHttp and loadFromZip end to end through xtrahost: a local HTTP
# server started here, archives made by zip(1), and the sibling library
# missing, of another version, or without its load function.
# Usage: siblings_check.py XTRAHOST XTRA_DIR TEST_SIBLING_DIR DATA_DIR
import os, shutil, socket, subprocess, sys, tempfile, time

xtrahost, xtras, fakes, data = sys.argv[1:5]
failures = []
book = "book-libreoffice.xls"


def check(cond, what):
    if not cond:
        failures.append(what)


def run(folder, lines, mode="author"):
    r = subprocess.run([xtrahost, "--xtras", folder, "--mode", mode, "--bytes"] + sum((["-e", l] for l in lines), []),
                       capture_output=True, timeout=60)
    check(r.returncode == 0, "xtrahost failed: %r" % r.stderr)
    return [l[3:] for l in r.stdout.decode("latin-1").splitlines() if l.startswith("-- ")], r.stderr.decode("latin-1")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def folder_with(work, name, sibling=None):
    d = os.path.join(work, name)
    os.makedirs(d)
    shutil.copy(os.path.join(xtras, "qevXLS.so"), d)
    if sibling:
        shutil.copy(sibling, d)
    return d


work = tempfile.mkdtemp()
server = None
try:
    shutil.copy(os.path.join(data, book), work)
    subprocess.run(["zip", "-q", "plain.zip", book], cwd=work, check=True)
    subprocess.run(["zip", "-q", "-P", "s3cret", "locked.zip", book], cwd=work, check=True)
    z = os.path.join(work, "%s.zip")

    out, err = run(xtras, ['x = new(xtra "qevXLS")', "x.setActiveSheet(2)",
                           'put x.loadFromZip("%s", "", "%s")' % (z % "plain", book), "put x.errorMsg()",
                           "put x.getCellString(1, 1)",
                           'put x.loadFromZip("%s", "s3cret", "%s")' % (z % "locked", book),
                           'put x.loadFromZip("%s", "wrong", "%s")' % (z % "locked", book),
                           'put x.loadFromZip("%s", "", "%s")' % (z % "locked", book),
                           'put x.loadFromZip("%s", "", "nothere.xls")' % (z % "plain"),
                           "put x.errorMsg()"])
    check(out == ["1", '""', '"on sheet two"', "1", "0", "0", "0", '"The library qevZip.so returned no data"'],
          "zip loads: %r" % out)
    check("bad version" not in err and "not present" not in err, "zip: no library messages: %r" % err)

    # Without the library, with an old one, with one lacking its load function.
    alone = folder_with(work, "alone")
    out, err = run(alone, ['x = new(xtra "qevXLS")', 'put x.loadFromZip("%s", "", "%s")' % (z % "plain", book),
                           "put x.isNoError()"])
    check(out == ["0", "1"], "no library: %r" % out)
    check(err.count("This function cannot be used as the library qevZip.so is not present.") == 1 and
          "bad version" not in err, "no library message: %r" % err)
    _, err = run(alone, ['x = new(xtra "qevXLS")', 'put x.loadFromZip("a", "", "b")'], mode="projector")
    check("not present" not in err, "no message in a projector: %r" % err)

    old = folder_with(work, "old", os.path.join(fakes, "oldversion", "qevZip.so"))
    out, err = run(old, ['x = new(xtra "qevXLS")', 'put x.loadFromZip("%s", "", "%s")' % (z % "plain", book)])
    check(out == ["0"], "old version: %r" % out)
    check(err.count("You have used a bad version of the library qevZip.so.") == 1, "old version message: %r" % err)

    noload = folder_with(work, "noload", os.path.join(fakes, "noload", "qevZip.so"))
    out, err = run(noload, ['x = new(xtra "qevXLS")', 'put x.loadFromZip("%s", "", "%s")' % (z % "plain", book),
                            "put x.isNoError()"])
    check(out == ["0", "1"] and "library" not in err, "no load function: %r %r" % (out, err))

    # HTTP from a server on this machine only.
    port = free_port()
    server = subprocess.Popen(["/usr/bin/python3", "-m", "http.server", str(port), "--bind", "127.0.0.1",
                               "--directory", work], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
            break
        except OSError:
            time.sleep(0.1)
    base = "http://127.0.0.1:%d/" % port
    out, err = run(xtras, ['x = new(xtra "qevXLS")', "x.setActiveSheet(1)",
                           'put x.loadFromHttp("%s%s")' % (base, book), "put x.getCellString(1, 1)",
                           'put x.loadFromHttp("%smissing.xls")' % base, "put x.errorMsg()",
                           'put x.loadFromHttp("file://%s/%s")' % (work, book),
                           'put x.loadFromHttp("%splain.zip")' % base, "put x.isNoError()"])
    check(out[:4] == ["1", '"Hello"', "0", '"The library qevHttp.so returned no data"'], "http: %r" % out)
    check(out[4] == "0", "a file address is refused: %r" % out)
    check(out[5] == "0" and out[6] == "0", "a zip is not a workbook: %r" % out)
    check("bad version" not in err, "http messages: %r" % err)
finally:
    if server:
        server.terminate()
        server.wait(timeout=10)
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
