# Prints the element tree of an XML file the way the reader's tests dump
# theirs: name(children) with trimmed, non-empty texts as "text".
import sys
import xml.etree.ElementTree as ET


def dump(e):
    parts = []
    if e.text and e.text.strip():
        parts.append('"%s"' % e.text.strip())
    for c in e:
        parts.append(dump(c))
        if c.tail and c.tail.strip():
            parts.append('"%s"' % c.tail.strip())
    return "%s(%s)" % (e.tag, " ".join(parts))


print(dump(ET.parse(sys.argv[1]).getroot()))
