#!/usr/bin/python3
# Out of memory through the command-line host: a workbook written by xlwt is
# loaded, read, saved and loaded again while the process's address space is
# capped just above what it holds, once the engine's block pool has taken its
# range (as when other programs take the machine's memory after start).
# Every run ends normally, and each failure is the last error "Out of memory".
# Usage: memory_check.py XTRAHOST XTRA_FOLDER
import functools, http.server, os, resource, subprocess, sys, tempfile, threading, time, zipfile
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
# the script sleeps in libc's usleep, called through the DLL-call Xtra): the
# Xtra's own file cannot be looked at, and that is the error, not a list of
# empty fields.
with open(script, "w") as f:
    f.write("\n".join([
        'x = new(xtra "qevXLS")', 'c = new(xtra "kavCallSpan")', 'c.kavcDllLoad("libc.so.6")',
        "r = []", 'c.kavcCallDllFun("usleep", "D", [300000], "d", r)',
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
# A download and an archive read that run out of memory while they copy the
# workbook: the error, and neither the connection nor the archive left open.
# The cap is placed while the script sleeps in usleep(); after the load it
# waits in poll(), and what it holds open is counted then.
with zipfile.ZipFile(os.path.join(work, "big.zip"), "w") as z:
    z.write(book, "big.xls")
small = os.path.join(work, "small.xls")
wb = xlwt.Workbook()
wb.add_sheet("Small").write(0, 0, 1)
wb.save(small)


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def handle(self):
        try:
            super().handle()
        except (ConnectionError, BrokenPipeError):
            pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=work))
threading.Thread(target=server.serve_forever, daemon=True).start()
loads = {"download": 'x.loadFromHttp("http://127.0.0.1:%d/big.xls")' % server.server_address[1],
         "archive": 'x.loadFromZip("%s", "", "big.xls")' % os.path.join(work, "big.zip")}


def in_syscall(pid, *call):
    """Whether a thread of pid is in the system call `call` (number and first arguments)."""
    for name in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/syscall" % (pid, name)) as f:
                if tuple(f.read().split()[:len(call)]) == call:
                    return True
        except OSError:
            pass
    return False


def held_open(pid):
    held = []
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:") or target.endswith("big.zip"):
            held.append(target)
    return held


for kind, load in loads.items():
    ran_out = 0
    for room in (6, 10, 14, 18, 24):
        with open(script, "w") as f:
            f.write("\n".join([
                'x = new(xtra "qevXLS")', 'c = new(xtra "kavCallSpan")', 'c.kavcDllLoad("libc.so.6")',
                'x.loadFromFile("%s")' % small, "r = []", 'c.kavcCallDllFun("usleep", "D", [300000], "d", r)',
                "put " + load, "put x.errorMsg()", 'c.kavcCallDllFun("poll", "D D D", [0, 0, 500], "d", r)', ""]))
        p = subprocess.Popen([xtrahost, "--xtras", xtras, script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             cwd=work)
        held = None
        try:
            while p.poll() is None and not in_syscall(p.pid, "230"):  # clock_nanosleep
                time.sleep(0.002)
            resource.prlimit(p.pid, resource.RLIMIT_AS, (vm_size(p.pid) + (room << 20),) * 2)
            deadline = time.time() + 60
            # poll() of no descriptors: the script's, not one of the download's.
            while p.poll() is None and not in_syscall(p.pid, "7", "0x0", "0x0") and time.time() < deadline:
                time.sleep(0.002)
            if p.poll() is None:
                held = held_open(p.pid)
        except (OSError, ProcessLookupError):
            pass
        out, err = p.communicate()
        lines = out.decode("utf-8", "replace").splitlines()
        case = "%s, room %d MiB" % (kind, room)
        # A library that cannot be loaded for want of memory gives 0 and no error.
        if p.returncode != 0 or lines not in (["-- 1", '-- ""'], ["-- 0", '-- "Out of memory"'], ["-- 0", '-- ""']):
            failures.append("%s: exit %d\n%s%s" % (case, p.returncode, "\n".join(lines),
                                                     err.decode("utf-8", "replace")))
        if held is None:
            failures.append("%s: the script did not wait after the load" % case)
        elif held:
            failures.append("%s: left open after the load: %s" % (case, ", ".join(held)))
        ran_out += lines[-1:] == ['-- "Out of memory"']
    if ran_out == 0:
        failures.append("no %s ran out of memory" % kind)
server.shutdown()

subprocess.run(["rm", "-rf", work])
for f in failures:
    print(f)
sys.exit(1 if failures else 0)
