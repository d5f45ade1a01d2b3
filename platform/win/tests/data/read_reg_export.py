#!/usr/bin/python3
# Reads a registry editor export file (UTF-16LE with a byte-order mark) on its
# own, for the registry tests. Prints one line per line of the file
# ("line" and its UTF-8 bytes in hex) and one per value of the hive named on
# the command line ("value", key path and name as UTF-8 hex, type, data hex).
import re
import sys

raw = open(sys.argv[1], 'rb').read()
hive = sys.argv[2]
if raw[:2] != b'\xff\xfe':
    sys.exit('no byte-order mark')
text = raw[2:].decode('utf-16-le', 'surrogatepass')
lines = text.split('\r\n')
if lines and lines[-1] == '':
    lines.pop()
if any('\n' in l or '\r' in l for l in lines):
    sys.exit('bare CR or LF inside a line')

QUOTED = r'"((?:[^"\\]|\\.)*)"'


def unquote(s):
    return re.sub(r'\\(.)', r'\1', s)


def utf16z(s):
    return (s + '\0').encode('utf-16-le', 'surrogatepass').hex()


keys, key = {}, None
i = 0
while i < len(lines):
    line = lines[i]
    i += 1
    # Hex data goes on over lines that end in a backslash.
    while re.search(r'=hex(\([0-9a-f]+\))?:.*\\$', line) and i < len(lines):
        line = line[:-1] + lines[i].lstrip()
        i += 1
    m = re.match(r'^\[(.*)\]$', line)
    if m:
        path = m.group(1)
        key = None
        if path == hive or path.startswith(hive + '\\'):
            key = keys.setdefault(path[len(hive) + 1:], {})
        continue
    if key is None:
        continue
    m = re.match(r'^(?:@|' + QUOTED + ')=(.*)$', line)
    if not m:
        continue
    name = '' if line.startswith('@') else unquote(m.group(1))
    data = m.group(2)
    q = re.match('^' + QUOTED + '$', data)
    if q:
        key[name] = [1, utf16z(unquote(q.group(1)))]
    elif re.match(r'^dword:[0-9a-fA-F]{8}$', data):
        key[name] = [4, int(data[6:], 16).to_bytes(4, 'little').hex()]
    else:
        h = re.match(r'^hex(?:\(([0-9a-f]+)\))?:([0-9a-f,]*)$', data)
        if h:
            key[name] = [int(h.group(1) or '3', 16), h.group(2).replace(',', '')]

def h(s):
    return s.encode('utf-8', 'surrogatepass').hex()


for l in lines:
    print('line', h(l) or '-')
for path, values in keys.items():
    for name, (kind, data) in values.items():
        print('value', h(path) or '-', h(name) or '-', kind, data or '-')
