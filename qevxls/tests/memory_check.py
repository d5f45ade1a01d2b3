#!/usr/bin/python3
# Out of memory through the command-line host: a workbook written by xlwt is
# loaded, read, saved and loaded again while the process's address space is
# capped just above what it holds, once the engine's block pool has taken its
# range (as when other programs take the machine's memory after start).
# Every run ends normally, and each failure is the last error "Out of memory".
# Usage: memory_check.py XTRAHOST XTRA_FOLDER
import os, resource, subprocess, sys, tempfile, time
import xlwt

xtrahost, xtras = (os.path.abspath(a) for a in sys.argv[1:3])
work = tempfile.mkdtemp(prefix="qev-memory-")
book = os.path.join(work, "big.xls")
wb = xlwt.Workbook(encoding="utf-8")
s = wb.add_sheet("Values")
for r in range(12000):
    for c in range(8):
        s.write(r, c, r * 10.5 + c if c % 2 else "text %d %d" % (r, c))
wb.save(book)

script = os.path.join(work, "run.lingo")
with open(script, "w") as f:
    f.write("\n".join([
        'x = new(xtra "qevXLS")',
        'x.loadFromFile("%s")' % book, "put x.errorMsg()",
        "put x.getCellString(1, 1)", "put x.errorMsg()",
        'put x.search("text 11999")', "put x.errorMsg()",
        'x.saveToFile("%s")' % os.path.join(work, "copy.xls"), "put x.errorMsg()",
        'x.loadFromFile("%s")' % book, "put x.errorMsg()",
        "put x.xtraVersion()", "put x.errorMsg()", ""]))


def vm_size(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
    return 0


failures = []
out_of_memory = 0
# (room above the size at the cap in MiB, wait after the pool's range is taken in s)
for room, wait in [(0, 0), (1, 0), (4, 0.05), (12, 0.1), (24, 0.2), (48, 0.3)]:
    p = subprocess.Popen([xtrahost, "--xtras", xtras, script], stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=work)
    capped = False
    try:
        while p.poll() is None:
            size = vm_size(p.pid)
            if size > (1 << 30):  # the pool's range is there
                time.sleep(wait)
                size = vm_size(p.pid)
                resource.prlimit(p.pid, resource.RLIMIT_AS, (size + (room << 20),) * 2)
                capped = True
                break
            time.sleep(0.0005)
    except (OSError, ProcessLookupError):
        pass
    out, err = p.communicate()
    out, err = out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
    case = "room %d MiB, wait %.2f s" % (room, wait)
    if not capped:
        failures.append("%s: ended before the cap" % case)
        continue
    if p.returncode != 0:
        failures.append("%s: exit %d\n%s%s" % (case, p.returncode, out, err))
        continue
    for line in out.splitlines():
        if "bad_alloc" in line or "terminate" in line:
            failures.append("%s: %s" % (case, line))
    out_of_memory += out.count('-- "Out of memory"')
if out_of_memory == 0:
    failures.append("no run ran out of memory")

# xtraVersion with the address space capped at what the process holds (while
# the script sleeps in libc's sleep, called through the DLL-call Xtra): the
# Xtra's own file cannot be looked at, and that is the error, not a list of
# empty fields.
with open(script, "w") as f:
    f.write("\n".join([
        'x = new(xtra "qevXLS")', 'c = new(xtra "kavCallSpan")', 'c.kavcDllLoad("libc.so.6")',
        "r = []", 'c.kavcCallDllFun("sleep", "D", [1], "d", r)',
        "put x.xtraVersion()", "put x.errorMsg()", ""]))


def sleeping(pid):
    for name in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/syscall" % (pid, name)) as f:
                if f.read().split()[0] == "230":  # clock_nanosleep
                    return True
        except (OSError, IndexError):
            pass
    return False


p = subprocess.Popen([xtrahost, "--xtras", xtras, script], stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=work)
try:
    while p.poll() is None and not sleeping(p.pid):
        time.sleep(0.002)
    resource.prlimit(p.pid, resource.RLIMIT_AS, (vm_size(p.pid),) * 2)
except (OSError, ProcessLookupError):
    pass
out, err = p.communicate()
lines = out.decode("utf-8", "replace").splitlines()
if p.returncode != 0 or lines[-2:] not in (['-- 0', '-- "Out of memory"'], ['-- <Void>', '-- "Out of memory"']):
    failures.append("xtraVersion with no memory left: exit %d\n%s%s"
                    % (p.returncode, "\n".join(lines), err.decode("utf-8", "replace")))
subprocess.run(["rm", "-rf", work])
for f in failures:
    print(f)
sys.exit(1 if failures else 0)
