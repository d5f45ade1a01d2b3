#!/usr/bin/python3
# Lists every stream below "_VBA_PROJECT_CUR" of a compound file with a digest
# of its bytes, and the storage's class id, as olefile reads them; nothing for
# a file without that storage.
import sys, olefile, hashlib
ole = olefile.OleFileIO(sys.argv[1])
for entry in sorted(ole.listdir(streams=True, storages=False)):
    if entry[0] == "_VBA_PROJECT_CUR":
        print("/".join(entry), hashlib.sha1(ole.openstream(entry).read()).hexdigest())
if ole.exists("_VBA_PROJECT_CUR"):
    print("clsid", ole.getclsid("_VBA_PROJECT_CUR")[:8])
