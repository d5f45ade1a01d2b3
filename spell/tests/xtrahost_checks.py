#!/usr/bin/python3
"""End-to-end checks of the spell-check Xtra through the xtrahost program:
a fixed script against its expected output, and CheckWord on random words
against the lookup rule written with tr and grep over the source word list
(a word whose first two characters are not both letters has no prefix entry).

usage: xtrahost_checks.py XTRAHOST XTRA_DIR WORD_LIST"""
import os
import random
import subprocess
import sys
import tempfile

xtrahost, xtra_dir, word_list = sys.argv[1:4]
here = os.path.dirname(os.path.abspath(__file__))
failures = []


def run(script_path):
    # Scripts are written in the host's code page, byte for byte.
    out = subprocess.run([xtrahost, "--xtras", xtra_dir, "--bytes", script_path], capture_output=True,
                         timeout=120)
    if out.returncode != 0:
        failures.append("xtrahost exit %d: %s" % (out.returncode, out.stderr.decode(errors="replace")))
    return out.stdout.decode("latin-1").splitlines()


# 1. The fixed script.
got = run(os.path.join(here, "data", "handlers.lingo"))
with open(os.path.join(here, "data", "handlers.expected"), encoding="latin-1") as f:
    want = f.read().splitlines()
for i, (g, w) in enumerate(zip(got, want)):
    if g != w:
        failures.append("handlers.lingo output line %d: %r, expected %r" % (i + 1, g, w))
if len(got) != len(want):
    failures.append("handlers.lingo: %d lines, expected %d" % (len(got), len(want)))

# 2. Random words and altered real words against the grep rule.
rng = random.Random(1234)
with open(word_list, "rb") as f:
    real = [w.decode("latin-1") for w in f.read().split(b"\n") if w and all(c < 128 for c in w)]
letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'"
noise = "0123456789-!.,?;:()"
samples = []
for _ in range(200):
    samples.append("".join(rng.choice(noise if rng.random() < 0.1 else letters)
                           for _ in range(rng.randint(1, 8))))
for _ in range(200):
    w = list(rng.choice(real))
    for i, c in enumerate(w):
        if c.isalpha() and rng.random() < 0.25:
            w[i] = c.swapcase()
    if rng.random() < 0.4:
        w.insert(rng.randint(0, len(w)), rng.choice(noise))
    samples.append("".join(w))
samples += ["I'm", "I'll", "o'clock", "O'Brien", "don't", "'twas"]
samples = [s for s in samples if '"' not in s]

with tempfile.TemporaryDirectory() as tmp:
    inputs = os.path.join(tmp, "samples.txt")
    with open(inputs, "w", encoding="latin-1") as f:
        f.write("".join(s + "\n" for s in samples))
    oracle = subprocess.run(
        ["bash", "-c",
         'while IFS= read -r in; do w=$(printf %s "$in" | tr -cd "A-Za-z\'"); '
         'if [ -z "$w" ]; then echo 1; '
         'elif [ "${w:0:2}" != "$(printf %s "${w:0:2}" | tr -cd A-Za-z)" ]; then echo 0; '
         'elif grep -Fxq -- "$w" "$1" || '
         'grep -Fxq -- "$(printf %s "$w" | tr A-Z a-z)" "$1"; then echo 1; else echo 0; fi; '
         'done < "$2"', "oracle", word_list, inputs],
        capture_output=True, timeout=300, env=dict(os.environ, LC_ALL="C"))
    expected = oracle.stdout.decode().split()
    script = os.path.join(tmp, "check.lingo")
    with open(script, "w", encoding="latin-1") as f:
        f.write("".join('put CheckWord("%s")\n' % s for s in samples))
    got = run(script)

if len(expected) != len(samples) or len(got) != len(samples):
    failures.append("oracle gave %d, xtrahost %d lines for %d samples"
                    % (len(expected), len(got), len(samples)))
else:
    for s, e, g in zip(samples, expected, got):
        if g != "-- " + e:
            failures.append("CheckWord(%r): %s, the grep rule says %s" % (s, g, e))
    ones = expected.count("1")
    if ones < 50 or ones > len(samples) - 50:
        failures.append("samples too one-sided: %d of %d correct" % (ones, len(samples)))

# 3. FindAndReplaceAll against replace-first repeated in Python: random texts
# of runs, and one whose rewrite takes 450 million single swaps.
def replace_all(text, find, with_):
    for _ in range(2000):
        at = text.find(find)
        if at < 0:
            return text
        text = text[:at] + with_ + text[at + len(find):]
    return None


cases = [("ab" * 30000, "ab", "ba")]
while len(cases) < 300:
    alphabet = rng.choice(["ab", "abc"])
    text = "".join("".join(rng.choice(alphabet) for _ in range(rng.randint(1, 3))) * rng.randint(1, 20)
                   for _ in range(rng.randint(1, 4)))
    find = "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 3)))
    with_ = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 4)))
    if find not in with_ and replace_all(text, find, with_) is not None:
        cases.append((text, find, with_))
expected = ["b" * 30000 + "a" * 30000] + [replace_all(*c) for c in cases[1:]]
with tempfile.TemporaryDirectory() as tmp:
    script = os.path.join(tmp, "replace.lingo")
    with open(script, "w", encoding="latin-1") as f:
        f.write("".join('put FindAndReplaceAll("%s", "%s", "%s")\n' % c for c in cases))
    got = run(script)
if len(got) != len(cases):
    failures.append("FindAndReplaceAll: %d lines for %d cases" % (len(got), len(cases)))
else:
    for c, e, g in zip(cases, expected, got):
        if g != '-- "%s"' % e:
            failures.append("FindAndReplaceAll(%r, %r, %r): %s, expected %r"
                            % (c[0][:40], c[1], c[2], g[:60], e[:40]))

for f in failures[:20]:
    print("FAILED:", f)
if not failures:
    print("xtrahost output, %d words against the grep rule and %d rewrites as expected"
          % (len(samples), len(cases)))
sys.exit(1 if failures else 0)
