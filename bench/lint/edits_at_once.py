#!/usr/bin/python3
"""How often an edited document meets the engine that checked it, when
several clients edit documents at once.

Starts each program given (a fresh service for each count of clients), and
has --clients clients (4), each on an HTTP/1.1 connection of its own, check
a contract of its own (--bytes, 2.3 MB of the benchmarks' contract prose,
one text a paragraph) on /lint/check, then edit it --edits times (20), one
paragraph at a time, checking it after each edit, all clients at the same
time, each waiting --pause seconds (0) after a reply before its next edit,
as a person editing does. The same is done first by one client alone. Prints, per program and
count of clients, the cold checks and the edits' times, and how many edits
took less than --kept (0.25) of their client's cold check: those were
answered from the document an engine kept; the others were checked in full
(with what the shared caches still held).

  bench/lint/edits_at_once.py --server this build/nima-server/nima-server [--server LABEL PATH ...]

Needs the build's lint_contract_prose (--prose, by default
build/bench/lint/lint_contract_prose).
"""

import argparse
import http.client
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "bench", "memory"))
import rounds  # noqa: E402  (the service runner of the memory benchmark)


def prose(binary, size, seed):
    out = subprocess.run([binary, str(size), str(seed)], check=True, capture_output=True).stdout
    return [line for line in out.decode("utf-8").split("\n") if line]


def client(server, texts, edits, pause, lint_id, times, errors):
    """Cold check, then `edits` edits of one paragraph each (they add up), each checked."""
    c = http.client.HTTPConnection("127.0.0.1", server.port, timeout=1800)
    texts = list(texts)
    try:
        for e in range(edits + 1):
            if e:
                time.sleep(pause)
                at = (len(texts) // 2 + 41 * e) % len(texts)
                texts[at] = texts[at] + f"（改{e}）"
            body = json.dumps({"lintId": lint_id, "texts": texts}, ensure_ascii=False).encode()
            start = time.perf_counter()
            c.request("POST", "/lint/check", body=body, headers={"Authorization": f"Bearer {server.nonce}",
                                                                 "Content-Type": "application/json"})
            r = c.getresponse()
            data = r.read()
            times.append(time.perf_counter() - start)
            if r.status != 200 or not data.startswith(b'{"status":"success"'):
                errors.append(f"{lint_id}: HTTP {r.status} {data[:120]!r}")
    finally:
        c.close()


def run(binary, documents, edits, pause, work):
    server = rounds.Server(binary, {}, work)
    try:
        times = [[] for _ in documents]
        errors = []
        threads = [threading.Thread(target=client, args=(server, d, edits, pause, f"client-{i}", times[i], errors))
                   for i, d in enumerate(documents)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return times, errors
    finally:
        server.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--server", nargs=2, action="append", metavar=("LABEL", "PATH"), required=True)
    ap.add_argument("--prose", default=os.path.join(ROOT, "build", "bench", "lint", "lint_contract_prose"))
    ap.add_argument("--clients", type=int, default=4)
    ap.add_argument("--edits", type=int, default=20)
    ap.add_argument("--bytes", type=int, default=2300000)
    ap.add_argument("--pause", type=float, default=0.0, help="seconds a client waits after a reply before its next edit")
    ap.add_argument("--kept", type=float, default=0.25,
                    help="an edit faster than this share of its client's cold check counts as answered from a kept document")
    args = ap.parse_args()
    documents = [prose(args.prose, args.bytes, 8800 + i) for i in range(args.clients)]
    work = tempfile.mkdtemp(prefix="lint-edits-")
    failed = False
    print(f"{args.clients} contracts of {args.bytes:,} bytes ({', '.join(str(len(d)) for d in documents)} paragraphs), "
          f"{args.edits} edits each, {args.pause:g} s apart; kept: an edit under {args.kept:.2f} of its client's cold check")
    for label, path in args.server:
        for docs in (documents[:1], documents):
            times, errors = run(path, docs, args.edits, args.pause, work)
            for e in errors[:3]:
                print(f"    {label}: {e}")
            failed |= bool(errors)
            colds = [t[0] for t in times]
            shares = [e / t[0] for t in times for e in t[1:]]
            kept = [s for s in shares if s < args.kept]
            full = [s for s in shares if s >= args.kept]
            print(f"{label}, {len(docs)} client{'s' if len(docs) > 1 else ''}: cold "
                  + ", ".join(f"{c * 1000:.0f}" for c in colds) + f" ms; {len(kept)} of {len(shares)} edits kept"
                  + (f" (median {statistics.median(kept) * 100:.1f}% of cold)" if kept else "")
                  + (f", {len(full)} checked in full (median {statistics.median(full) * 100:.0f}% of cold)" if full else ""),
                  flush=True)
            for i, t in enumerate(times):
                print(f"    client {i}: " + " ".join(f"{x * 1000:.0f}" for x in t) + " ms", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
