#!/usr/bin/python3
# xlsbench out of memory: each command runs under address-space limits from
# 48 MiB up, so that memory runs out at a different point of the start, the
# load and the visit of the cells each time. Every run ends with exit 0, or
# exit 1 and one line on standard error; none ends through std::terminate.
# (bench/oom-check.sh lowers the limit of running processes instead.)
#   xlsbench_memory_test.py BUILD
import os
import resource
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run(cmd, limit):
    def lower():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=lower, timeout=60)
    return p.returncode, p.stderr.decode("utf-8", "replace").splitlines()


def main():
    xlsbench = os.path.join(sys.argv[1], "bin", "xlsbench")
    failures = []
    with tempfile.TemporaryDirectory() as work:
        book = os.path.join(work, "book.xls")
        # Two sheets of 20,000 rows: xlwt writes them where it is installed.
        try:
            import xlwt  # noqa: F401
            subprocess.run(["/usr/bin/python3", os.path.join(HERE, "..", "xlwt_write.py"), "20000", book], check=True)
        except ImportError:
            subprocess.run([xlsbench, "write", "20000", book], check=True, stderr=subprocess.DEVNULL)
        for command in ("read", "dump", "calc"):
            outcomes = {"finished": 0, "out of memory": 0}
            for mib in list(range(48, 128, 2)) + list(range(128, 400, 16)):
                rc, lines = run([xlsbench, command, book], mib << 20)
                if rc == 0:
                    outcomes["finished"] += 1
                elif rc == 1 and lines == ["xlsbench: out of memory"]:
                    outcomes["out of memory"] += 1
                else:
                    failures.append("%s under %d MiB: exit %d, %r" % (command, mib, rc, lines[:3]))
            print(command, outcomes)
            # The sweep reaches both ends: limits too small for the load, and
            # limits the whole command runs within.
            if not outcomes["finished"] or not outcomes["out of memory"]:
                failures.append("%s: the sweep did not reach both ends: %r" % (command, outcomes))
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
