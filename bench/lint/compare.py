#!/usr/bin/python3
"""Whether two builds of the service answer the lint routes alike, and what
an edit of a long contract costs on each.

Starts each program given (a fresh service each), sends it real-sized
contracts (the benchmarks' contract prose, lint_contract_prose, one text a
paragraph, with an English paragraph now and then; and the contract
sentences of tests/lint/data repeated to the same size), each followed by
itself again, three one-paragraph edits, a paragraph inserted and one
removed, to /lint/check, /lint/youjiyougo, /lint/passive-voice and
/prh/check, and compares every reply byte for byte with the first
program's. Prints the replies that differ (none expected)
and, per program, the timing of /lint/check on the long contract: cold, the
same request again (its repeat), one paragraph edited (several places), and
the edit's cost beyond its repeat as a share of the cold check.

  bench/lint/compare.py --server prev /work/main/build/nima-server/nima-server \\
                        --server this build/nima-server/nima-server [--sizes 200000,1000000,3000000]

The first --server is the reference. Needs the build's lint_contract_prose
(--prose, by default build/bench/lint/lint_contract_prose).
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import http.client

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "bench", "memory"))
import rounds  # noqa: E402  (the service runner of the memory benchmark)

ROUTES = ["/lint/check", "/lint/youjiyougo", "/lint/passive-voice", "/prh/check"]


def post(server, route, body):
    c = http.client.HTTPConnection("127.0.0.1", server.port, timeout=900)
    start = time.perf_counter()
    c.request("POST", route, body=body, headers={"Authorization": f"Bearer {server.nonce}",
                                                 "Content-Type": "application/json"})
    r = c.getresponse()
    data = r.read()
    elapsed = time.perf_counter() - start
    c.close()
    return r.status, data, elapsed


def prose(binary, size, seed):
    out = subprocess.run([binary, str(size), str(seed)], check=True, capture_output=True).stdout
    return [line for line in out.decode("utf-8").split("\n") if line]


def edited(texts, at, mark):
    out = list(texts)
    out[at] = out[at] + f"（改{mark}）"
    return out


def body(route, texts, n):
    record = {"texts": texts}
    if route != "/lint/passive-voice":
        record["lintId"] = f"cmp-{n}"
    return json.dumps(record, ensure_ascii=False).encode()


def requests(prose_binary, sizes):
    """(label, route, texts) in the order sent."""
    out = []
    for k, size in enumerate(sizes):
        documents = []
        texts = prose(prose_binary, size, 9000 + k)
        # Mixed English paragraphs now and then, as real contracts carry them.
        for i in range(5, len(texts), 97):
            texts[i] = f"Section {i}. The Licensee shall not assign this Agreement, and any notice shall be " \
                       f"given in writing by the party {i} which is bound by it."
        documents.append(("prose", texts))
        documents.append(("sentences", sentences(size)))
        for kind, texts in documents:
            out.extend(document_requests(f"{kind}{size}", texts))
    return out


def sentences(size):
    """The tests' contract sentences, numbered so that no paragraph repeats, to about `size` bytes."""
    with open(os.path.join(ROOT, "tests", "lint", "data", "word_usage_correct_contracts.txt"), encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if line.strip()]
    texts = []
    total = 0
    while total < size:
        line = f"{len(texts) + 1}　{lines[len(texts) % len(lines)]}"
        texts.append(line)
        total += len(line.encode("utf-8")) + 1
    return texts


def document_requests(name, texts):
    """A document, then itself again, three one-paragraph edits, a paragraph inserted and one removed, per route."""
    seq = [("cold", texts), ("again", texts)]
    for e, at in enumerate((len(texts) // 2, 3, len(texts) - 2)):
        seq.append((f"edit{e}@{at}", edited(texts, at, e)))
    seq.append(("inserted", texts[: len(texts) // 3] + ["新たに挿入した段落である。"] + texts[len(texts) // 3:]))
    seq.append(("removed", texts[: len(texts) // 4] + texts[len(texts) // 4 + 1:]))
    return [(f"{name}/{label}", route, t) for route in ROUTES for label, t in seq]


def timing(server, texts, edits):
    """Seconds of /lint/check: cold, then per edit its time and its repeat's."""
    _, _, cold = post(server, "/lint/check", body("/lint/check", texts, 0))
    rows = []
    for e in range(edits):
        t = edited(texts, (len(texts) // 2 + 37 * e) % len(texts), f"t{e}")
        _, _, edit = post(server, "/lint/check", body("/lint/check", t, 0))
        _, _, again = post(server, "/lint/check", body("/lint/check", t, 0))
        rows.append((edit, again))
    return cold, rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", nargs=2, action="append", metavar=("LABEL", "PATH"), required=True)
    ap.add_argument("--prose", default=os.path.join(ROOT, "build", "bench", "lint", "lint_contract_prose"))
    ap.add_argument("--sizes", default="200000,1000000,3000000")
    ap.add_argument("--timing-bytes", type=int, default=3000000)
    ap.add_argument("--edits", type=int, default=6)
    ap.add_argument("--no-compare", action="store_true")
    args = ap.parse_args()
    sizes = [int(s) for s in args.sizes.split(",") if s]
    work = tempfile.mkdtemp(prefix="lint-compare-")
    reference = {}
    differing = 0
    sent = 0
    if not args.no_compare:
        reqs = requests(args.prose, sizes)
        for label, path in args.server:
            server = rounds.Server(path, {}, work)
            try:
                for n, (name, route, texts) in enumerate(reqs):
                    status, data, _ = post(server, route, body(route, texts, n))
                    key = (n, name, route)
                    if label == args.server[0][0]:
                        reference[key] = (status, data)
                        sent += 1
                    elif reference[key] != (status, data):
                        differing += 1
                        print(f"DIFFERS {label}: {name} {route} status {status} "
                              f"({len(data)} bytes, reference {len(reference[key][1])})")
            finally:
                server.stop()
        print(f"compared {sent} requests a program over {len(args.server)} programs: {differing} differ")
    texts = prose(args.prose, args.timing_bytes, 777)
    for label, path in args.server:
        server = rounds.Server(path, {}, work)
        try:
            cold, rows = timing(server, texts, args.edits)
        finally:
            server.stop()
        beyond = [edit - again for edit, again in rows]
        print(f"{label}: {len(texts)} paragraphs, cold {cold * 1000:.0f} ms; edits "
              + ", ".join(f"{e * 1000:.0f}" for e, _ in rows) + " ms; repeats "
              + ", ".join(f"{a * 1000:.0f}" for _, a in rows) + " ms; beyond the repeat ÷ cold: median "
              f"{statistics.median(beyond) / cold * 100:.1f}%")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
