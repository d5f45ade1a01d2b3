# A headless LibreOffice with a private profile for the checks that run it
# through python3-uno; yields its desktop and ends the office process
# afterwards.
import contextlib
import os
import subprocess
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue


@contextlib.contextmanager
def session(name="office", timeout=180):
    """Starts an office listening on a pipe of its own (NAME and the process
    id) and yields its component context and desktop. Waits up to TIMEOUT
    seconds for it to answer: several offices may start at once on a busy
    machine."""
    profile = tempfile.mkdtemp(prefix="lo-profile-")
    pipe = "%s%d" % (name, os.getpid())
    proc = subprocess.Popen(
        ["soffice", "--headless", "--invisible", "--norestore", "--nologo",
         "-env:UserInstallation=file://" + profile, "--accept=pipe,name=%s;urp;" % pipe],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop = None
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        ctx = None
        deadline = time.monotonic() + timeout
        while ctx is None and time.monotonic() < deadline and proc.poll() is None:
            try:
                ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            except Exception:
                time.sleep(0.2)
        if ctx is None:
            raise SystemExit("cannot reach LibreOffice")
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        yield ctx, desktop
    finally:
        ended = False
        try:
            if desktop is not None:
                desktop.terminate()
                ended = True
        except Exception:
            pass
        if not ended:
            proc.terminate()
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        subprocess.run(["rm", "-rf", profile])


@contextlib.contextmanager
def office(name="formula", timeout=180):
    """As session(), yielding the desktop only."""
    with session(name, timeout) as (_, desktop):
        yield desktop


def prop(name, value):
    """A UNO property value, as the office's calls take their options."""
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def load(desktop, path, *options):
    """Opens PATH hidden, with further OPTIONS (property values)."""
    return desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0,
                                        (prop("Hidden", True),) + options)
