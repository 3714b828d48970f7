#!/usr/bin/python3
"""What one large request costs the service at its peak.

For each row a fresh nima-server is started, sent one small request of the
row's route (what a route builds once is not the request's), its peak
resident set reset (/proc/PID/clear_refs), then sent the row's one request
alone; printed: the text (or body) size, the reply size, the growth of the
peak (VmHWM) over the resident set just before, and that growth over the
text or body.

Rows (--rows, all by default):
  lint-ja-line    /lint/check of 20 MB of the tests' contract lines as one line
  lint-ja-lines   the same as one text of many lines
  lint-en-line    /lint/check of 20 MB of English contract lines as one line
  lint-en-lines   the same as one text of many lines
  lint-ja-comma   /lint/check of 18 MB of Japanese prose on one line, a 、
                  every ten characters
  lint-findings   /lint/check of 20 MB of lines that each hold missed
                  corrections (○○, [DATE]), a reply larger than the text
  lint-4mib       /lint/check of a 4 MiB contract, one text a paragraph (the
                  benchmarks' contract prose): the size a check keeps whole
  ooxml-numbered  /parse-ooxml of 500,000 numbered paragraphs (23 MiB)
  ooxml-empty-N   /parse-ooxml of N MB of empty paragraphs (N = 1, 10, 50, 250)
  ooxml-kana      /parse-ooxml of one kana list item （ア） whose family never
                  comes again, then 500,000 numbered paragraphs

  bench/memory/peaks.py [--server build/nima-server/nima-server] [--rows lint-ja-line,ooxml-numbered]

Needs the build's lint_contract_prose (--build) for lint-4mib. Memory figures
only mean something in a build without sanitizers.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rounds  # noqa: E402  (the service runner and the request bodies)

ROOT = rounds.ROOT
MB = rounds.MB


contract_lines = rounds.contract_lines


def english_lines():
    lines = []
    for party in range(0, 600, 10):
        name = f"Party {party}"
        lines += [f'Company number {party} (the "{name}") agrees to the terms of this Agreement.',
                  f"The {name} shall pay the purchase price within thirty days after delivery of the goods.",
                  f"Any notice given by the {name} under this Agreement must be in writing.",
                  f'The "Confidential Information" of the {name} means all data it discloses.']
    return lines


def joined(lines, size, one_line):
    """About `size` bytes of the lines, run together or one a line (as the end-to-end tests send them)."""
    unit = ("" if one_line else "\n").join(lines) + ("" if one_line else "\n")
    return unit * (size // len(unit.encode("utf-8")) + 1)


def comma_prose(size):
    """Japanese prose on one line with a 、 every ten characters and no other break."""
    chars = [c for c in "".join(contract_lines()) if c not in "、。，．　 "]
    out = []
    for i in range(0, len(chars), 10):
        out.append("".join(chars[i:i + 10]))
    unit = "、".join(out) + "、"
    return unit * (size // len(unit.encode("utf-8")) + 1)


def lint_body(texts):
    return json.dumps({"lintId": "peak", "texts": texts}, ensure_ascii=False).encode()


def ooxml_body(paragraphs_xml):
    xml = ('<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>' +
           paragraphs_xml + "</w:body></w:document>")
    return json.dumps({"xml": xml}, ensure_ascii=False).encode()


NUMBERED = "<w:p><w:r><w:t>第1条 本契約</w:t></w:r></w:p>"


def make_row(name, build):
    """(route, body, the size the growth is measured against)."""
    if name in ("lint-ja-line", "lint-ja-lines", "lint-en-line", "lint-en-lines"):
        lines = english_lines() if "-en-" in name else contract_lines()
        text = joined(lines, 20 * MB, name.endswith("-line"))
        return "/lint/check", lint_body([text]), len(text.encode("utf-8"))
    if name == "lint-ja-comma":
        text = comma_prose(18 * MB)
        return "/lint/check", lint_body([text]), len(text.encode("utf-8"))
    if name == "lint-findings":
        text = joined(["甲は、○○までに乙に報告する。", "The Seller shall deliver the goods by [DATE].",
                       "乙は、[DATE]までに○○を支払う。"], 20 * MB, False)
        return "/lint/check", lint_body([text]), len(text.encode("utf-8"))
    if name == "lint-4mib":
        tool = os.path.join(build, "bench/lint/lint_contract_prose")
        out = subprocess.run([tool, str(4 << 20), "4242"], check=True, stdout=subprocess.PIPE).stdout
        texts = out.decode().splitlines()
        return "/lint/check", lint_body(texts), sum(len(t.encode("utf-8")) for t in texts)
    if name == "ooxml-numbered":
        body = ooxml_body(NUMBERED * 500000)
        return "/parse-ooxml", body, len(body)
    if name.startswith("ooxml-empty-"):
        size = int(name.rsplit("-", 1)[1]) * MB
        body = ooxml_body("<w:p/>" * (size // len("<w:p/>")))
        return "/parse-ooxml", body, len(body)
    if name == "ooxml-kana":
        body = ooxml_body("<w:p><w:r><w:t>（ア）　本製品</w:t></w:r></w:p>" + NUMBERED * 500000)
        return "/parse-ooxml", body, len(body)
    sys.exit(f"unknown row {name}")


WARM = {"/lint/check": lint_body(["甲及び乙は、本契約を締結する。"]),
        "/parse-ooxml": ooxml_body(NUMBERED * 3)}

ROWS = ("lint-ja-line,lint-ja-lines,lint-en-line,lint-en-lines,lint-ja-comma,lint-findings,lint-4mib,"
        "ooxml-numbered,ooxml-empty-1,ooxml-empty-10,ooxml-empty-50,ooxml-empty-250,ooxml-kana")


def post(server, route, body):
    import http.client
    c = http.client.HTTPConnection("127.0.0.1", server.port, timeout=1800)
    c.request("POST", route, body=body, headers={"Authorization": f"Bearer {server.nonce}",
                                                 "Content-Type": "application/json"})
    r = c.getresponse()
    # A reply can be many times the body (50 times for empty paragraphs):
    # only its start is kept, and its length counted.
    head = b""
    length = 0
    while True:
        piece = r.read(1 << 20)
        if not piece:
            break
        if len(head) < 256:
            head += piece[:256 - len(head)]
        length += len(piece)
    c.close()
    return r.status, head, length


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(ROOT, "build"))
    p.add_argument("--server", help="the program (by default the build's)")
    p.add_argument("--rows", default=ROWS)
    p.add_argument("--repeat", type=int, default=1, help="runs a row (a fresh service each); the median is shown")
    args = p.parse_args()
    binary = args.server or os.path.join(args.build, "nima-server/nima-server")
    work = tempfile.mkdtemp(prefix="nima-peaks-")
    print("| row | size (bytes) | reply (bytes) | peak growth (MB) | over the size | seconds |")
    print("| --- | --- | --- | --- | --- | --- |")
    failed = False
    for name in args.rows.split(","):
        route, body, size = make_row(name, args.build)
        growths = []
        for _ in range(args.repeat):
            server = rounds.Server(binary, {}, work)
            try:
                status, _, _ = post(server, route, WARM[route])
                if status != 200:
                    sys.exit(f"{name}: warm-up answered {status}")
                time.sleep(0.5)
                with open(f"/proc/{server.proc.pid}/clear_refs", "w") as f:
                    f.write("5")
                before = rounds.status_kb(server.proc.pid, "VmRSS")
                started = time.monotonic()
                status, data, length = post(server, route, body)
                seconds = time.monotonic() - started
                peak = rounds.status_kb(server.proc.pid, "VmHWM")
            finally:
                server.stop()
            if status != 200 or not data.startswith(b'{"status":"success"'):
                print(f"    {name}: HTTP {status}: {data[:200]!r}")
                failed = True
            growths.append((peak - before) * 1024)
        growth = sorted(growths)[len(growths) // 2]
        print(f"| {name} | {size:,} | {length:,} | {growth / MB:.0f} | {growth / size:.1f} | {seconds:.1f} |",
              flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
