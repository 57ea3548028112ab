#!/usr/bin/python3
"""Seed corpora for the fuzz targets, taken from the unit tests' own inputs: the string
literals of each target's test files (and the URL corpus), plus a few ZIP archives built here.

usage: seeds.py SOURCE_DIR OUT_DIR
"""
import hashlib
import io
import json
import os
import re
import sys
import zipfile

src, out = sys.argv[1], sys.argv[2]

TESTS = {
    "fuzz_url": ["tests/url/TestUrl.cpp"],
    "fuzz_url_pattern": ["tests/permissions/TestUrlPattern.cpp", "tests/permissions/TestPermissions.cpp"],
    "fuzz_page_json": ["tests/bridge/TestCommandDispatcher.cpp", "tests/bridge/TestEventBus.cpp",
                       "tests/bridge/TestUnreadIndicator.cpp"],
    "fuzz_host_commands": ["tests/bridge/TestCommandDispatcher.cpp", "tests/bridge/TestEventBus.cpp"],
    "fuzz_script_literal": ["tests/navigation/TestScriptLiteral.cpp", "tests/navigation/TestLinkRouting.cpp"],
    "fuzz_release_manifest": ["tests/update/ManifestTest.cpp", "tests/update/CheckTest.cpp"],
    "fuzz_semver": ["tests/update/VersionsTest.cpp"],
    "fuzz_rfc3339": ["tests/update/ManifestTest.cpp", "tests/update/VersionsTest.cpp"],
    "fuzz_base64": ["tests/update/SignatureTest.cpp"],
    "fuzz_minisign": ["tests/update/SignatureTest.cpp"],
    "fuzz_zip_entries": ["tests/update/InstallerTest.cpp"],
    "fuzz_peer_message": ["tests/facilities/TestSingleInstance.cpp"],
    "fuzz_http_response": ["tests/platform/TestHttpResponseParser.cpp",
                           "tests/update/HostileServerTest.cpp"],
}

RAW = re.compile(r'R"([^(\s]{0,16})\((.*?)\)\1"', re.S)
PLAIN = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
ESC = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", '"': '"', "\\": "\\", "'": "'", "a": "\a",
       "b": "\b", "f": "\f", "v": "\v", "?": "?"}


def unescape(s):
    outp, i = [], 0
    while i < len(s):
        c = s[i]
        if c != "\\" or i + 1 == len(s):
            outp.append(c)
            i += 1
            continue
        e = s[i + 1]
        if e == "x":
            m = re.match(r"[0-9a-fA-F]+", s[i + 2:])
            outp.append(chr(int(m.group(0), 16) & 0xFF) if m else "x")
            i += 2 + (len(m.group(0)) if m else 0)
        elif e in "uU":
            n = 4 if e == "u" else 8
            try:
                cp = int(s[i + 2:i + 2 + n], 16)
                outp.append(chr(cp) if not 0xD800 <= cp <= 0xDFFF else "\ufffd")
            except ValueError:
                outp.append(e)
            i += 2 + n
        else:
            outp.append(ESC.get(e, e))
            i += 2
    return "".join(outp)


def literals(path):
    text = open(os.path.join(src, path), encoding="utf-8", errors="replace").read()
    found = [m.group(2) for m in RAW.finditer(text)]
    text = RAW.sub("", text)
    found += [unescape(m.group(1)) for m in PLAIN.finditer(text)]
    return found


def put(target, data):
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogatepass")
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


for target, files in TESTS.items():
    os.makedirs(os.path.join(out, target), exist_ok=True)
    for path in files:
        if os.path.exists(os.path.join(src, path)):
            for lit in literals(path):
                if target == "fuzz_host_commands":
                    for first in (range(10) if lit.startswith("{") else range(1)):
                        put(target, chr(first) + lit)
                else:
                    put(target, lit)

with open(os.path.join(src, "tests/url/corpus.json"), encoding="utf-8") as f:
    corpus = json.load(f)
for entry in corpus:
    if isinstance(entry, str):
        put("fuzz_url", entry)
        put("fuzz_url", "https://example.org/a/b?c#d\n" + entry)
    elif isinstance(entry, dict) and "input" in entry:
        put("fuzz_url", (entry.get("base") or "") + "\n" + entry["input"])

for name, body in [("setup.exe", b"MZ" + b"\0" * 64), ("../escape.txt", b"x"),
                   ("/absolute.txt", b"x"), ("a/b/c.txt", b"abc"), ("C:/drive.txt", b"x")]:
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(name, body)
    put("fuzz_zip_entries", buf.getvalue())
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w") as z:
    info = zipfile.ZipInfo("link")
    info.external_attr = (0o120777 << 16)
    z.writestr(info, "/etc/passwd")
put("fuzz_zip_entries", buf.getvalue())

# Whole answers (the tests build theirs from pieces); the first byte is the fuzzer's piece size.
for answer in [b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nMZ",
               b"HTTP/1.0 200 OK\nX: a\n b\n\nbody until the end",
               b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n",
               b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\nContent-Length: 9\r\n\r\n"
               b"5;x=\"y\"\r\nhello\r\nA\r\n0123456789\r\n0\r\nT: 1\r\n\r\n",
               b"HTTP/1.1 302 Found\r\nLocation: /moved\r\nContent-Length: 0\r\n\r\n"]:
    for step in (b"\x00", b"\x03", b"\x10"):
        put("fuzz_http_response", step + answer)

put("fuzz_peer_message", json.dumps({"args": ["--x", "olá"], "cwd": "/home/u"}))
put("fuzz_page_json", '{"title":"\\ud83d","link":"\\ud83d\\ude00\\udc00","n":[1,2.5,-0,1e3]}')
put("fuzz_host_commands", "\0" + '{"title":"a","body":"b","link":"\\ud800","sound":true}')
