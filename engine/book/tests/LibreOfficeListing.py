#!/usr/bin/python3
# Opens workbooks in a headless LibreOffice (python3-uno) and prints, per file,
# one line per sheet with its name and whether it is protected, then for its
# Basic libraries each module with the length and a digest of the code
# LibreOffice took from the file's VBA project.
#   LibreOfficeListing.py FILE...
import hashlib
import os
import sys

import uno

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "formula", "tests", "tools"))
import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402


def main():
    with lo_session.office("lomacros") as desktop:
        for n, path in enumerate(sys.argv[1:]):
            print("file %d" % n)
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0,
                                               (prop("Hidden", True),))
            for s in range(doc.Sheets.Count):
                sheet = doc.Sheets.getByIndex(s)
                print("sheet", sheet.Name, "protected" if sheet.isProtected() else "open")
            libs = doc.BasicLibraries
            for name in sorted(libs.getElementNames()):
                libs.loadLibrary(name)
                lib = libs.getByName(name)
                for module in sorted(lib.getElementNames()):
                    code = lib.getByName(module)
                    print(name, module, len(code), hashlib.sha1(code.encode("utf-8")).hexdigest())
            doc.close(True)


main()
