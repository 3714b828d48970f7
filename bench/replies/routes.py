#!/usr/bin/python3
"""Whether two builds of the service answer every route alike.

Starts each program given (a fresh service each, the second and later ones
compared with the first), sends every one the same requests, made
deterministically from a seed, and prints every request whose answer (status
and body) differs, grouped by its kind, with counts. The requests cover
every JSON route, with records as clients send them and as they must not:

  lint       /lint/check, /lint/youjiyougo, /lint/passive-voice and
             /prh/check of contract paragraphs (tests/lint/data), Japanese
             and English, whole, cut and joined, each sent again and edited
  numbering  /find-numberings (ja, en, auto), /resolve-numbering-references
             and /plan-reference-renumbering over numbered clauses
  ooxml      /parse-ooxml of Flat OPC documents and document parts, and of
             broken XML
  search     /search over a small tree of text files, with its options
  tarn       /tarn/parse of ordinance paragraphs (with --enable-tarn and the
             tests' configuration)
  records    refused records on every route: a field of the wrong type, an
             unknown variant, a missing field, values of up to 1 MB where a
             short one belongs, broken JSON

  bench/replies/routes.py --server prev /work/prev/62ce447/build/nima-server/nima-server \\
                          --server this build/nima-server/nima-server [--seed 7] [--count 3000]

Needs the build's law_links_test_config (--tarn-config-maker) for /tarn/parse.
"""

import argparse
import collections
import http.client
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


sys.path.insert(0, os.path.join(ROOT, "bench", "memory"))
import rounds  # noqa: E402  (the service started and stopped as the memory rounds do)


class Server(rounds.Server):
    """The service with --enable-tarn, answering on one kept-alive connection."""

    def __init__(self, binary, work, tarn_config):
        super().__init__(os.path.abspath(binary), {"NIMA_SERVER_LOG": "error", "OTEL_TRACES_SAMPLER": "always_off"},
                         work, tarn_config)
        self.conn = None

    def post(self, route, body):
        for attempt in range(2):
            try:
                if self.conn is None:
                    self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=300)
                self.conn.request("POST", route, body=body, headers={
                    "Authorization": f"Bearer {self.nonce}", "Content-Type": "application/json"})
                reply = self.conn.getresponse()
                data = reply.read()
                if reply.getheader("Connection", "").lower() == "close":
                    self.conn.close()
                    self.conn = None
                return reply.status, data
            except (ConnectionError, http.client.HTTPException, OSError):
                if self.conn is not None:
                    self.conn.close()
                self.conn = None
                if attempt == 1:
                    if self.proc.poll() is not None:
                        return -1, b"the service exited"
                    return -2, b"no answer"
        return -2, b"no answer"

    def stop(self):
        if self.conn is not None:
            self.conn.close()
        super().stop()


# --- the requests ---------------------------------------------------------------

ENGLISH = [
    "1. Definitions. In this Agreement, the following terms shall have the meanings set out below.",
    "The Licensee shall not assign any rights under this Agreement without the prior written consent of the Licensor.",
    "Section 2 Termination. Either party may terminate this Agreement as set out in Section 5.",
    "The Confidential Information was disclosed by the Discloser and shall be returned upon request.",
    "Payment shall be made within thirty (30) days after receipt of the invoice.",
]

ORDINANCE_HEAD = ["第一条　この条例は、地方自治法第二百四十四条の二の規定に基づき、必要な事項を定めるものとする。",
                  "第二条　この条例において「施設」とは、前条に規定する施設をいう。",
                  "第三条　市長は、第一条の目的を達成するため、規則で定めるところにより必要な措置を講ずる。"]


def contract_lines():
    lines = []
    with open(os.path.join(ROOT, "tests/lint/data/word_usage_correct_contracts.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line:
                lines.append(line)
    return lines


def ordinance_lines():
    with open(os.path.join(ROOT, "tests/law-links/ordinance.txt"), encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip()]


def flat_opc(paragraphs, numbered):
    ns = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
    body = []
    for n, text in enumerate(paragraphs):
        ppr = '<w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr>' if numbered and n % 2 == 0 else ""
        body.append(f'<w:p>{ppr}<w:r><w:t xml:space="preserve">{text}</w:t></w:r></w:p>')
    document = f"<w:document {ns}><w:body>{''.join(body)}</w:body></w:document>"
    numbering = (f'<w:numbering {ns}><w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/>'
                 '<w:numFmt w:val="decimalFullWidth"/><w:lvlText w:val="第%1条"/></w:lvl></w:abstractNum>'
                 '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>')
    part = lambda name, xml: f'<pkg:part pkg:name="{name}"><pkg:xmlData>{xml}</pkg:xmlData></pkg:part>'
    return ('<?xml version="1.0"?><pkg:package xmlns:pkg="http://schemas.microsoft.com/office/2006/xmlPackage">' +
            part("/word/document.xml", document) + part("/word/numbering.xml", numbering) + "</pkg:package>")


def make_tree(work, rng, lines):
    root = os.path.join(work, "search-tree")
    for d in range(4):
        folder = os.path.join(root, f"d{d}", "inner") if d == 3 else os.path.join(root, f"d{d}")
        os.makedirs(folder, exist_ok=True)
        for f in range(6):
            with open(os.path.join(folder, f"f{f}.txt"), "w", encoding="utf-8") as out:
                out.write("\n".join(rng.sample(lines, 12)) + "\n")
            os.utime(os.path.join(folder, f"f{f}.txt"), (1_600_000_000 + f, 1_600_000_000 + f))
    with open(os.path.join(root, "d0", "memo.md"), "w", encoding="utf-8") as out:
        out.write("本契約\n")
    return root


def requests(rng, count, tree):
    """(kind, route, body bytes) in a fixed order for the seed."""
    ja = contract_lines()
    ords = ordinance_lines()
    out = []

    def add(kind, route, value):
        body = value if isinstance(value, bytes) else json.dumps(value, ensure_ascii=False).encode()
        out.append((kind, route, body))

    def texts():
        shape = rng.randrange(4)
        if shape == 0:
            return rng.sample(ja, rng.randrange(1, 12))
        if shape == 1:
            return rng.sample(ENGLISH, rng.randrange(1, 4)) + rng.sample(ja, 2)
        if shape == 2:  # paragraphs joined, and one cut in two
            picked = rng.sample(ja, 6)
            joined = ["".join(picked[:3])] + picked[3:]
            cut = rng.randrange(1, len(joined[-1]))
            return joined[:-1] + [joined[-1][:cut], joined[-1][cut:]]
        return [""] + rng.sample(ja, 3) + ["　"]

    per_kind = max(count // 6, 10)
    for i in range(per_kind):
        t = texts()
        route = rng.choice(["/lint/check", "/lint/youjiyougo", "/lint/passive-voice", "/prh/check"])
        record = {"texts": t} if route == "/lint/passive-voice" else {"lintId": f"d{i % 5}", "texts": t}
        add("lint", route, record)
        add("lint", route, record)  # the same again: from what the engine kept
        edited = list(t)
        k = rng.randrange(len(edited))
        edited[k] = edited[k][: len(edited[k]) // 2] + "、なお、" + edited[k][len(edited[k]) // 2:]
        add("lint", route, dict(record, texts=edited))

    for i in range(per_kind):
        locale = rng.choice(["ja", "en", "auto"])
        source = ja if locale == "ja" else ENGLISH if locale == "en" else ja + ENGLISH
        paras = []
        for n in range(rng.randrange(2, 9)):
            head = (f"第{n + 1}条　" if locale != "en" else f"Section {n + 1} ") if n % 2 == 0 else ""
            paras.append({"id": f"p{n}", "text": head + rng.choice(source), "parse_branch": rng.random() < 0.8})
        add("numbering", "/find-numberings", {"locale": locale, "paragraphs": paras})
        jou = lambda k: {"jou": {"number": {"text": f"Section {k}", "num": k}, "is_jou": True}}
        n = rng.randrange(2, 6)
        ps = [{"id": f"p{k}", "start": k * 30, "end": k * 30 + 29, "numbering": jou(k + 1)} for k in range(n)]
        anchors = [{"id": f"a{k}", "paragraph_start": rng.randrange(n) * 30, "numbering": jou(rng.randrange(1, n + 2))}
                   for k in range(rng.randrange(1, 4))]
        add("numbering", "/resolve-numbering-references", {"paragraphs": ps, "anchors": anchors})
        plan_ps = [{"id": f"n{k}", "para_id": k, "start": 0, "end": 0, "text_fingerprint": f"f{k}",
                    "numbering": jou(k)} for k in range(1, n + 1)]
        plan_anchors = [{"id": "a1", "current_text": "Section 2", "previous_detected_text": "Section 2",
                         "numbering": jou(2), "info": {"jou": {"prefix": "", "num_type": "HankakuNum",
                                                               "branch_num_type": "HankakuNum"}},
                         "target_para_id": rng.randrange(1, n + 1), "target_text_fingerprint": "f1"}]
        add("numbering", "/plan-reference-renumbering", {"paragraphs": plan_ps, "anchors": plan_anchors})

    for i in range(per_kind):
        picked = [f"第{k + 1}条　{s}" if k % 3 == 0 else s for k, s in enumerate(rng.sample(ja, rng.randrange(1, 10)))]
        add("ooxml", "/parse-ooxml", {"xml": flat_opc(picked, rng.random() < 0.5)})
        if i % 4 == 0:
            broken = flat_opc(picked, False)
            add("ooxml", "/parse-ooxml", {"xml": broken[: rng.randrange(10, len(broken))]})

    for i in range(per_kind // 2):
        words = rng.choice(ja)
        start = rng.randrange(max(len(words) - 4, 1))
        options = {}
        if rng.random() < 0.5:
            options["maxDepth"] = rng.randrange(1, 4)
        if rng.random() < 0.3:
            options["extensions"] = rng.choice([["txt"], ["TXT", "docx"], ["md"]])
        if rng.random() < 0.3:
            options["modifiedAfter"] = 1_600_000_003
        if rng.random() < 0.2:
            options["caseInsensitive"] = True
        record = {"searchId": f"s{i}", "pattern": words[start:start + rng.randrange(2, 6)], "paths": [tree]}
        if options:
            record["options"] = options
        add("search", "/search", record)

    for i in range(per_kind // 2):
        picked = ORDINANCE_HEAD + rng.sample(ords, min(len(ords), rng.randrange(2, 10)))
        add("tarn", "/tarn/parse", {"parseText": "\n".join(picked), "jkgStyle": "", "naiyoGzYmd": "5060501",
                                    "houCd": "H503123450035"})

    long_values = [rng.choice(ja) * k for k in (1, 40, 2000)] + ["x" * 1_000_000]
    refused = [
        ("/lint/check", lambda v: {"lintId": "r", "texts": v}),
        ("/lint/check", lambda v: {"lintId": 7, "texts": [v]}),
        ("/lint/youjiyougo", lambda v: {"lintId": "r", "texts": v}),
        ("/lint/passive-voice", lambda v: {"texts": {"a": v}}),
        ("/prh/check", lambda v: {"texts": v}),
        ("/prh/initialize", lambda v: {"path": [v]}),
        ("/parse-ooxml", lambda v: {"xml": [v]}),
        ("/find-numberings", lambda v: {"locale": v, "paragraphs": []}),
        ("/find-numberings", lambda v: {"locale": "ja", "paragraphs": [{"id": "p", "text": [v]}]}),
        ("/resolve-numbering-references", lambda v: {"paragraphs": v, "anchors": []}),
        ("/plan-reference-renumbering", lambda v: {"paragraphs": [], "anchors": v}),
        ("/search", lambda v: {"searchId": "x", "pattern": "a", "paths": v}),
        ("/search", lambda v: {"searchId": "x", "pattern": "a", "paths": [tree], "options": {"maxDepth": v}}),
        ("/tarn/parse", lambda v: {"parseText": [v], "jkgStyle": ""}),
    ]
    for route, make in refused:
        for v in long_values:
            add("records", route, make(v))
        add("records", route, b"{")
        add("records", route, b"{}")
        add("records", route, b'{"texts":["a"],"texts":["b"]}')
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--server", nargs=2, action="append", metavar=("LABEL", "PATH"), required=True)
    p.add_argument("--seed", type=int, default=7)
    p.add_argument("--count", type=int, default=3000)
    p.add_argument("--tarn-config-maker", default=os.path.join(ROOT, "build/tests/law-links/law_links_test_config"))
    p.add_argument("--show", type=int, default=3, help="differing requests shown per kind")
    args = p.parse_args()
    if len(args.server) < 2:
        sys.exit("give at least two --server")

    work = tempfile.mkdtemp(prefix="routes-differential-")
    try:
        config = os.path.join(work, "trk_config.json")
        subprocess.run([args.tarn_config_maker, config], check=True, stdout=subprocess.DEVNULL)
        rng = random.Random(args.seed)
        tree = make_tree(work, rng, contract_lines())
        reqs = requests(rng, args.count, tree)
        answers = []
        for label, binary in args.server:
            server = Server(binary, work, config)
            try:
                # the prh rules every program checks with
                rules = os.path.join(work, "prh-rules.json")
                with open(rules, "w", encoding="utf-8") as f:
                    json.dump({"rules": [{"expected": "ただし", "pattern": "但し"}, {"expected": "なお", "pattern": "尚"},
                                         {"expected": "行う", "pattern": "行なう"}]}, f, ensure_ascii=False)
                server.post("/prh/initialize", json.dumps({"path": rules}).encode())
                started = time.monotonic()
                answers.append([server.post(route, body) for _, route, body in reqs])
                alive = server.proc.poll() is None
                print(f"{label}: {len(reqs)} requests in {time.monotonic() - started:.1f} s"
                      f"{'' if alive else ', the service EXITED'}")
            finally:
                server.stop()
        reference = answers[0]
        shapes = collections.Counter()
        for (kind, _, _), (status, data) in zip(reqs, reference):
            envelope = ""
            if status == 200 and data.startswith(b'{"status":"'):
                envelope = data[11:data.index(b'"', 11)].decode()
            shapes[(kind, status, envelope)] += 1
        print(f"{args.server[0][0]}'s answers: " + ", ".join(
            f"{kind} {status}{' ' + envelope if envelope else ''} ×{n}" for (kind, status, envelope), n in sorted(shapes.items())))
        for (label, _), got in zip(args.server[1:], answers[1:]):
            by_kind = collections.defaultdict(list)
            totals = collections.Counter(kind for kind, _, _ in reqs)
            for i, ((kind, route, body), a, b) in enumerate(zip(reqs, reference, got)):
                if a != b:
                    by_kind[kind].append((i, route, body, a, b))
            changed = sum(len(v) for v in by_kind.values())
            print(f"\n{label} against {args.server[0][0]}: {changed} of {len(reqs)} answers differ")
            for kind in sorted(totals):
                print(f"  {kind}: {len(by_kind[kind])} of {totals[kind]} differ")
                for i, route, body, a, b in by_kind[kind][: args.show]:
                    print(f"    #{i} {route} {body[:160].decode(errors='replace')}")
                    print(f"      {args.server[0][0]}: {a[0]} {a[1][:300].decode(errors='replace')}")
                    print(f"      {label}: {b[0]} {b[1][:300].decode(errors='replace')}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
