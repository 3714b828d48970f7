#!/usr/bin/python3
"""Whether the service gives back the memory a burst of large requests took.

Starts the real nima-server (a fresh one for every row), sends rounds of
concurrent large requests and prints its resident set (VmRSS) before the
rounds, after each round (once every reply has arrived and a short settle)
and after an idle pause, with the peak (VmHWM). Every reply must be 200 and
a success envelope.

Rows (--rows, all by default); N is --concurrency (10):
  lint-h2c     N /lint/check of 20 MB of contract text each, all as streams
               of one cleartext HTTP/2 connection
  lint-h1      the same over N HTTP/1.1 connections
  ooxml-h1     N/2 /parse-ooxml of a Flat OPC document of about 24 MB
  search-h1    N /search over a tree of 2,000 text files (200 MB)
  tarn-h1      N/2 /tarn/parse (--enable-tarn, the tests' configuration) of
               4 MB of ordinance text
  docs1m-h1    bursts of ten distinct 1 MB contracts (/lint/check, one text a
               paragraph, as clients send them) on ten HTTP/1.1 connections
  docs1m-h2c   the same as streams of one cleartext HTTP/2 connection
  docs3m-h1    bursts of twenty distinct 3 MB contracts on HTTP/1.1
  docs3m-h2c   the same as streams of one cleartext HTTP/2 connection
  docs200k-h1  bursts of ten distinct 200 kB contracts on HTTP/1.1
  prh1m-h1     bursts of twenty distinct 1 MB contracts on /prh/check (after
               /prh/initialize with a few rules) on HTTP/1.1
  prh1m-h2c    the same as streams of one cleartext HTTP/2 connection
  mixed-8      eight HTTP/1.1 clients sending for --seconds (90) one request
               after another, each drawn from every route but the Box ones:
               the three lint routes and /prh/check on contracts of 0.1 to
               4 MB (each with one or two paragraphs edited), /parse-ooxml
               of 0.1 to 4 MB, /search over one folder of the search tree,
               the three numbering routes and /tarn/parse; its figures are
               the resident set at start, before the traffic (one small
               request of each route), the peak, settled after the last
               reply (read until two readings a half second apart are within
               2 MB) and after --idle seconds more; --most-growth counts
               from the start
The document rows send 3 bursts (2 of the 3 MB contracts and of prh) unless --rounds
is given, every document of every burst distinct (the benchmarks' contract
generator, lint_contract_prose), and wait --doc-settle seconds (5) after each
burst before its figure.

--most-growth MB makes the run fail when a row's idle resident set is more
than MB over its size before (the end-to-end test of mixed traffic runs the
mixed-8 row so).

Several programs can be compared side by side in one run, each row run for
each program in turn:
  --server LABEL PATH [ENV=VALUE ...]   (repeatable; by default the build's)

  bench/memory/rounds.py [--build build] [--rows lint-h2c,lint-h1] [--rounds 6]

Needs python3-h2 (Debian) for HTTP/2; /tarn/parse needs the build's
law_links_test_config, the document rows its lint_contract_prose. Memory figures only mean something in a build
without sanitizers.
"""

import argparse
import http.client
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
MB = 1000 * 1000


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


# --- request bodies ------------------------------------------------------------


def contract_lines():
    """The first 600 contract sentences of the lint tests' data."""
    lines = []
    with open(os.path.join(ROOT, "tests/lint/data/word_usage_correct_contracts.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                lines.append(line)
            if len(lines) == 600:
                break
    return lines


def contract_text(size):
    block = "\n".join(contract_lines()) + "\n"
    encoded = len(block.encode("utf-8"))
    return block * (size // encoded + 1)


def ooxml_document(size):
    ns = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
          'xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml"')
    clause = "甲及び乙は、本契約に定める条件に従い、誠実に協議の上、業務を遂行するものとする。"
    paras = []
    total = 0
    n = 0
    while total < size:
        n += 1
        p = (f'<w:p w14:paraId="{n:08X}"><w:pPr><w:numPr><w:ilvl w:val="{n % 3}"/><w:numId w:val="1"/></w:numPr>'
             f'</w:pPr><w:r><w:t xml:space="preserve">第{n}条　{clause}</w:t></w:r></w:p>')
        paras.append(p)
        total += len(p.encode("utf-8"))
    document = f"<w:document {ns}><w:body>{''.join(paras)}</w:body></w:document>"
    numbering = ('<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
                 '<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>'
                 '<w:lvlText w:val="第%1条"/></w:lvl><w:lvl w:ilvl="1"><w:start w:val="1"/>'
                 '<w:numFmt w:val="decimalFullWidth"/><w:lvlText w:val="（%2）"/></w:lvl></w:abstractNum>'
                 '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>')

    def part(name, xml):
        return f'<pkg:part pkg:name="{name}"><pkg:xmlData>{xml}</pkg:xmlData></pkg:part>'

    return ('<?xml version="1.0"?><pkg:package xmlns:pkg="http://schemas.microsoft.com/office/2006/xmlPackage">' +
            part("/word/document.xml", document) + part("/word/numbering.xml", numbering) + "</pkg:package>")


def search_tree(work):
    """2,000 files of about 100 kB in 20 folders; one in fifty holds the keyword."""
    root = os.path.join(work, "tree")
    words = ("甲は 乙に対し 本契約に基づき 第三者に 秘密情報を 開示しない 委託料を 支払う 解除することができる "
             "損害を 賠償する 協議のうえ 書面により 通知する the Licensee shall not assign any rights").split()
    for f in range(2000):
        folder = os.path.join(root, f"d{f // 100:02d}")
        os.makedirs(folder, exist_ok=True)
        lines = []
        size = 0
        k = f
        while size < 100_000:
            k = (k * 1103515245 + 12345) & 0x7FFFFFFF
            line = f"{f}.{len(lines)} " + " ".join(words[(k >> s) % len(words)] for s in range(0, 24, 2))
            lines.append(line)
            size += len(line.encode("utf-8")) + 1
        if f % 50 == 7:
            lines.append("損害賠償責任の上限額")
        with open(os.path.join(folder, f"f{f:04d}.txt"), "w", encoding="utf-8") as out:
            out.write("\n".join(lines) + "\n")
    return root


def tarn_text(size):
    with open(os.path.join(ROOT, "tests/law-links/ordinance.txt"), encoding="utf-8") as f:
        base = f.read()
    return base * (size // len(base.encode("utf-8")) + 1)


class Row:
    """`bodies` are sent in every round; `bursts`, when given, one list of bodies a round."""

    def __init__(self, name, route, protocol, concurrency, bodies, tarn=False, bursts=None, rounds=None,
                 settle=None):
        self.name, self.route, self.protocol = name, route, protocol
        self.concurrency, self.bodies, self.tarn = concurrency, bodies, tarn
        self.bursts, self.rounds, self.settle = bursts, rounds, settle

    def round_bodies(self, i):
        return self.bursts[i] if self.bursts else self.bodies[:self.concurrency]


def contract_documents(build, size, count, first_seed):
    """`count` distinct contracts of about `size` bytes, each a list of paragraphs."""
    tool = os.path.join(build, "bench/lint/lint_contract_prose")
    if not os.access(tool, os.X_OK):
        sys.exit(f"{tool} not found: build lint_contract_prose for the document rows")
    docs = []
    for seed in range(first_seed, first_seed + count):
        out = subprocess.run([tool, str(size), str(seed)], check=True, stdout=subprocess.PIPE).stdout
        docs.append(out.decode().splitlines())
    return docs


def make_rows(work, concurrency, build=None, rounds=None, doc_settle=5.0):
    def lint(i, text):
        return json.dumps({"lintId": f"round-{i}", "texts": [text]}, ensure_ascii=False).encode()

    rows = {}
    text = None

    def lint_bodies():
        nonlocal text
        if text is None:
            text = contract_text(20 * MB)
        return [lint(i, text) for i in range(concurrency)]

    rows["lint-h2c"] = lambda: Row("lint-h2c", "/lint/check", "h2c", concurrency, lint_bodies())
    rows["lint-h1"] = lambda: Row("lint-h1", "/lint/check", "h1", concurrency, lint_bodies())

    def ooxml():
        body = json.dumps({"xml": ooxml_document(24 * MB)}, ensure_ascii=False).encode()
        return Row("ooxml-h1", "/parse-ooxml", "h1", max(1, concurrency // 2), [body] * max(1, concurrency // 2))

    def search():
        tree = search_tree(work)
        bodies = [json.dumps({"searchId": f"s{i}", "pattern": "損害賠償責任の上限額", "paths": [tree],
                              "options": {"maxDepth": 2}}, ensure_ascii=False).encode() for i in range(concurrency)]
        return Row("search-h1", "/search", "h1", concurrency, bodies)

    def tarn():
        t = tarn_text(4 * MB)
        n = max(1, concurrency // 2)
        bodies = [json.dumps({"parseText": t, "jkgStyle": "", "naiyoGzYmd": "5060501", "houCd": "H503123450035"},
                             ensure_ascii=False).encode()] * n
        return Row("tarn-h1", "/tarn/parse", "h1", n, bodies, tarn=True)

    rows["ooxml-h1"] = ooxml
    rows["search-h1"] = search
    rows["tarn-h1"] = tarn

    def documents(name, protocol, size, count, bursts, route="/lint/check"):
        bursts = rounds or bursts
        seed = {"docs1m-h1": 1000, "docs1m-h2c": 2000, "docs3m-h1": 3000, "docs3m-h2c": 3500, "docs200k-h1": 4000,
                "prh1m-h1": 6000, "prh1m-h2c": 7000}[name]
        docs = contract_documents(build, size, count * bursts, seed)
        bodies = [json.dumps({"lintId": f"doc-{i}", "texts": d}, ensure_ascii=False).encode() for i, d in enumerate(docs)]
        return Row(name, route, protocol, count, [],
                   bursts=[bodies[b * count:(b + 1) * count] for b in range(bursts)], rounds=bursts, settle=doc_settle)

    rows["docs1m-h1"] = lambda: documents("docs1m-h1", "h1", MB, 10, 3)
    rows["docs1m-h2c"] = lambda: documents("docs1m-h2c", "h2c", MB, 10, 3)
    rows["docs3m-h1"] = lambda: documents("docs3m-h1", "h1", 3 * MB, 20, 2)
    rows["docs3m-h2c"] = lambda: documents("docs3m-h2c", "h2c", 3 * MB, 20, 2)
    rows["docs200k-h1"] = lambda: documents("docs200k-h1", "h1", 200 * 1000, 10, 3)
    rows["prh1m-h1"] = lambda: documents("prh1m-h1", "h1", MB, 20, 2, "/prh/check")
    rows["prh1m-h2c"] = lambda: documents("prh1m-h2c", "h2c", MB, 20, 2, "/prh/check")
    return rows


# --- clients ---------------------------------------------------------------------


def check_reply(status, body):
    if status != 200:
        return f"HTTP {status}: {body[:200]!r}"
    if not body.startswith(b'{"status":"success"'):
        return f"not a success: {body[:200]!r}"
    return None


def post_h1(port, nonce, route, body, timeout=600):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    c.request("POST", route, body=body, headers={"Authorization": f"Bearer {nonce}",
                                                 "Content-Type": "application/json"})
    r = c.getresponse()
    data = r.read()
    c.close()
    return check_reply(r.status, data)


def round_h1(port, nonce, route, bodies):
    errors = [None] * len(bodies)

    def one(i):
        try:
            errors[i] = post_h1(port, nonce, route, bodies[i])
        except Exception as e:  # noqa: BLE001 - reported as the row's failure
            errors[i] = repr(e)

    threads = [threading.Thread(target=one, args=(i,)) for i in range(len(bodies))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return [e for e in errors if e]


def round_h2c(port, nonce, route, bodies):
    """All bodies as concurrent streams of one cleartext HTTP/2 connection."""
    import h2.config
    import h2.connection
    import h2.events
    import h2.settings

    sock = socket.create_connection(("127.0.0.1", port))
    sock.setblocking(False)
    conn = h2.connection.H2Connection(config=h2.config.H2Configuration(client_side=True, header_encoding="utf-8"))
    window = 1 << 24
    conn.local_settings = h2.settings.Settings(client=True, initial_values={
        h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: window,
        h2.settings.SettingCodes.MAX_FRAME_SIZE: 1 << 14})
    conn.initiate_connection()
    conn.increment_flow_control_window(window)
    pending = {}
    replies = {}
    for body in bodies:
        sid = conn.get_next_available_stream_id()
        conn.send_headers(sid, [(":method", "POST"), (":path", route), (":scheme", "http"),
                                (":authority", f"127.0.0.1:{port}"), ("authorization", f"Bearer {nonce}"),
                                ("content-type", "application/json"), ("content-length", str(len(body)))])
        pending[sid] = memoryview(body)
        replies[sid] = [None, bytearray(), False]
    out = bytearray()
    errors = []
    closed = False
    while not closed and not all(r[2] for r in replies.values()):
        # Send what the windows allow, one frame per stream in turn.
        progressed = True
        while progressed and len(out) < (1 << 20):
            progressed = False
            for sid in list(pending):
                data = pending[sid]
                room = min(conn.local_flow_control_window(sid), conn.max_outbound_frame_size, len(data))
                if room > 0 or len(data) == 0:
                    conn.send_data(sid, data[:room].tobytes(), end_stream=room == len(data))
                    pending[sid] = data[room:]
                    if room == len(data):
                        del pending[sid]
                    progressed = True
            out += conn.data_to_send()
        out += conn.data_to_send()
        readable, writable, _ = select.select([sock], [sock] if out else [], [], 60)
        if not readable and not writable:
            errors.append("no progress for 60 s")
            break
        if writable and out:
            try:
                sent = sock.send(out)
                del out[:sent]
            except BlockingIOError:
                pass
        if readable:
            try:
                chunk = sock.recv(1 << 20)
            except BlockingIOError:
                continue
            if not chunk:
                errors.append("connection closed")
                break
            for ev in conn.receive_data(chunk):
                if isinstance(ev, h2.events.ResponseReceived):
                    replies[ev.stream_id][0] = int(dict(ev.headers)[":status"])
                elif isinstance(ev, h2.events.DataReceived):
                    replies[ev.stream_id][1] += ev.data
                    conn.acknowledge_received_data(ev.flow_controlled_length, ev.stream_id)
                elif isinstance(ev, h2.events.StreamEnded):
                    replies[ev.stream_id][2] = True
                elif isinstance(ev, h2.events.StreamReset):
                    replies[ev.stream_id][2] = True
                    errors.append(f"stream {ev.stream_id} reset ({ev.error_code})")
                    pending.pop(ev.stream_id, None)
                elif isinstance(ev, h2.events.ConnectionTerminated):
                    errors.append(f"connection terminated ({ev.error_code})")
                    closed = True
            out += conn.data_to_send()
    sock.close()
    for status, body, ended in replies.values():
        if ended and status is not None:
            e = check_reply(status, bytes(body))
            if e:
                errors.append(e)
    return errors


# --- the server ------------------------------------------------------------------


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Server:
    def __init__(self, binary, env, work, tarn_config=None):
        self.dir = tempfile.mkdtemp(dir=work)
        program = os.path.join(self.dir, "nima-server")
        try:
            os.link(binary, program)
        except OSError:
            shutil.copy2(binary, program)
        self.port = free_port()
        args = [program, str(self.port)]  # the port comes first
        if tarn_config:
            shutil.copy(tarn_config, os.path.join(self.dir, "trk_config.json"))
            args.append("--enable-tarn")
        e = dict(os.environ)
        e.update({"NIMA_SERVER_LOG": "warn"})
        e.update(env)
        self.log = open(os.path.join(self.dir, "stderr"), "w+b")
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.log, env=e)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("NIMA_SERVER_NONCE="):
            raise RuntimeError(f"no nonce line: {line!r} {self.stderr()}")
        self.nonce = line.strip().split("=", 1)[1]
        for _ in range(400):
            try:
                socket.create_connection(("127.0.0.1", self.port)).close()
                break
            except OSError:
                time.sleep(0.05)

    def stderr(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")[-2000:]

    def rss_mb(self):
        return status_kb(self.proc.pid, "VmRSS") / 1024

    def hwm_mb(self):
        return status_kb(self.proc.pid, "VmHWM") / 1024

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


# The prh rows' rules: words a contract writer is asked to write otherwise.
PRH_RULES = {"rules": [{"expected": "甲及び乙", "pattern": "甲乙"}, {"expected": "ただし", "pattern": "但し"},
                       {"expected": "なお", "pattern": "尚"}, {"expected": "受け取", "pattern": "受取"},
                       {"expected": "行う", "pattern": "行なう"}]}


def warm_up(server, row):
    """One small request of the row's kind, so that what the route builds once is in 'before'."""
    if row.route == "/prh/check":
        rules = os.path.join(server.dir, "prh-rules.json")
        with open(rules, "w") as f:
            json.dump(PRH_RULES, f, ensure_ascii=False)
        e = post_h1(server.port, server.nonce, "/prh/initialize", json.dumps({"path": rules}).encode())
        if e:
            raise RuntimeError(f"/prh/initialize failed: {e}")
    small = {
        "/lint/check": {"lintId": "warm", "texts": ["甲及び乙は、本契約を締結する。"]},
        "/prh/check": {"lintId": "warm", "texts": ["甲乙は、本契約を締結する。"]},
        "/parse-ooxml": {"xml": ooxml_document(2000)},
        "/search": json.loads(row.bodies[0]) if row.route == "/search" else None,
        "/tarn/parse": {"parseText": "第一条　地方自治法第一条", "jkgStyle": "", "naiyoGzYmd": "5060501",
                        "houCd": "H503123450035"},
    }[row.route]
    if row.route == "/search":
        small = dict(small, pattern="本契約に基づき第三者に", paths=[small["paths"][0] + "/d00"])
    e = post_h1(server.port, server.nonce, row.route, json.dumps(small, ensure_ascii=False).encode())
    if e:
        raise RuntimeError(f"warm-up failed: {e}")


# --- mixed traffic ---------------------------------------------------------------


class MixedTraffic:
    """The requests of the mixed-8 row: `next(rng, n)` gives a route and a body."""

    SIZES = (100_000, 200_000, 500_000, 1_000_000, 2_000_000, 4_000_000)

    def __init__(self, work, build):
        self.docs = []
        for i, size in enumerate(self.SIZES * 4):
            self.docs += contract_documents(build, size, 1, 9000 + i)
        self.ooxml = [json.dumps({"xml": ooxml_document(size)}, ensure_ascii=False).encode()
                      for size in (100_000, 1_000_000, 4_000_000)]
        self.tarn = [json.dumps({"parseText": tarn_text(size), "jkgStyle": "", "naiyoGzYmd": "5060501",
                                 "houCd": "H503123450035"}, ensure_ascii=False).encode()
                     for size in (100_000, 500_000, 1_000_000)]
        self.tree = search_tree(work)
        self.folders = sorted(os.listdir(self.tree))
        self.routes = (["/lint/check"] * 4 + ["/lint/youjiyougo"] * 2 + ["/lint/passive-voice", "/prh/check"] * 2 +
                       ["/parse-ooxml", "/search", "/find-numberings", "/resolve-numbering-references",
                        "/plan-reference-renumbering", "/tarn/parse"])

    def document(self, rng, n):
        """One of the contracts, as a client edits it: one paragraph or two changed."""
        doc = list(rng.choice(self.docs))
        for _ in range(rng.choice((1, 2))):
            at = rng.randrange(len(doc))
            doc[at] += f"ただし、第{n}項に定める場合はこの限りでない。"
        return doc

    def next(self, rng, n):
        route = rng.choice(self.routes)
        if route in ("/lint/check", "/lint/youjiyougo", "/prh/check"):
            body = {"lintId": f"mix-{n}", "texts": self.document(rng, n)}
        elif route == "/lint/passive-voice":
            body = {"texts": self.document(rng, n)}
        elif route == "/parse-ooxml":
            return route, rng.choice(self.ooxml)
        elif route == "/tarn/parse":
            return route, rng.choice(self.tarn)
        elif route == "/search":
            body = {"searchId": f"mix-{n}", "pattern": "損害賠償責任の上限額",
                    "paths": [os.path.join(self.tree, rng.choice(self.folders))], "options": {"maxDepth": 2}}
        elif route == "/find-numberings":
            doc = self.document(rng, n)[:2000]
            body = {"paragraphs": [{"id": f"p{i}", "text": t, "parse_branch": True} for i, t in enumerate(doc)]}
        elif route == "/resolve-numbering-references":
            body = {"paragraphs": [{"id": f"p{i}", "start": i * 100, "end": i * 100 + 90,
                                    "numbering": {"jou": {"number": {"text": f"第{i + 1}条", "num": i + 1},
                                                          "is_jou": True}}} for i in range(500)],
                    "anchors": [{"id": f"a{i}", "paragraph_start": i * 100,
                                 "numbering": {"jou": {"number": {"text": f"第{(i * 7) % 500 + 1}条",
                                                                  "num": (i * 7) % 500 + 1}, "is_jou": True}}}
                                for i in range(500)]}
        else:
            body = {"paragraphs": [{"id": f"n{i}", "para_id": i + 1, "start": 0, "end": 0,
                                    "text_fingerprint": f"f{i}",
                                    "numbering": {"jou": {"number": {"text": f"第{i + 1}条", "num": i + 1},
                                                          "is_jou": True}}} for i in range(500)],
                    "anchors": [{"id": f"a{i}", "current_text": f"第{i + 2}条", "previous_detected_text": f"第{i + 2}条",
                                 "numbering": {"jou": {"number": {"text": f"第{i + 2}条", "num": i + 2},
                                                       "is_jou": True}},
                                 "info": {"jou": {"prefix": "", "num_type": "Kanji", "branch_num_type": "Kanji"}},
                                 "target_para_id": i + 2, "target_text_fingerprint": f"f{i + 1}"}
                                for i in range(400)]}
        return route, json.dumps(body, ensure_ascii=False).encode()


def settled_rss_mb(server):
    """The resident set 5 s after the last reply, once two readings half a second apart are within 2 MB."""
    time.sleep(5)
    last = server.rss_mb()
    for _ in range(20):
        time.sleep(0.5)
        now = server.rss_mb()
        if now <= last and last - now < 2:
            return now
        last = now
    return last


def run_mixed(traffic, binary, env, args, work, tarn_config, clients=8):
    import random
    server = Server(binary, env, work, tarn_config)
    try:
        start = settled_rss_mb(server)
        rules = os.path.join(server.dir, "prh-rules.json")
        with open(rules, "w") as f:
            json.dump(PRH_RULES, f, ensure_ascii=False)
        failures = []
        e = post_h1(server.port, server.nonce, "/prh/initialize", json.dumps({"path": rules}).encode())
        if e:
            raise RuntimeError(f"/prh/initialize failed: {e}")
        # One small request of each route, so that what a route builds once is in 'before'.
        warm = random.Random(1)
        for route in sorted(set(traffic.routes)):
            drawn, body = traffic.next(warm, 0)
            while drawn != route:
                drawn, body = traffic.next(warm, 0)
            e = post_h1(server.port, server.nonce, route, body)
            if e:
                raise RuntimeError(f"warm-up of {route} failed: {e}")
        before = settled_rss_mb(server)
        end = time.monotonic() + args.seconds
        counts = {}
        lock = threading.Lock()

        def client(c):
            rng = random.Random(100 + c)
            n = 0
            while time.monotonic() < end and server.proc.poll() is None:
                n += 1
                route, body = traffic.next(rng, c * 1_000_000 + n)
                try:
                    error = post_h1(server.port, server.nonce, route, body)
                except Exception as ex:  # noqa: BLE001 - reported as the row's failure
                    error = repr(ex)
                with lock:
                    counts[route] = counts.get(route, 0) + 1
                    if error:
                        failures.append(f"{route}: {error}")

        threads = [threading.Thread(target=client, args=(c,)) for c in range(clients)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        settled = settled_rss_mb(server)
        time.sleep(args.idle)
        idle = server.rss_mb()
        hwm = server.hwm_mb()
        if server.proc.poll() is not None:
            failures.append(f"server exited: {server.stderr()}")
        return start, before, settled, idle, hwm, counts, failures
    finally:
        server.stop()


def run_row(row, label, binary, env, args, work, tarn_config):
    server = Server(binary, env, work, tarn_config if row.tarn else None)
    try:
        warm_up(server, row)
        time.sleep(args.settle)
        figures = [server.rss_mb()]
        failures = []
        for i in range(row.rounds or args.rounds or 6):
            send = round_h2c if row.protocol == "h2c" else round_h1
            failures += send(server.port, server.nonce, row.route, row.round_bodies(i))
            time.sleep(args.settle if row.settle is None else row.settle)
            figures.append(server.rss_mb())
        time.sleep(args.idle)
        figures.append(server.rss_mb())
        hwm = server.hwm_mb()
        if server.proc.poll() is not None:
            failures.append(f"server exited: {server.stderr()}")
        return figures, hwm, failures
    finally:
        server.stop()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(ROOT, "build"))
    p.add_argument("--rows", default="lint-h2c,lint-h1,ooxml-h1,search-h1,tarn-h1")
    p.add_argument("--rounds", type=int, help="rounds a row (6; the document rows 3 or 2)")
    p.add_argument("--concurrency", type=int, default=10)
    p.add_argument("--settle", type=float, default=0.5, help="seconds between a round's last reply and its figure")
    p.add_argument("--idle", type=float, default=5.0)
    p.add_argument("--doc-settle", type=float, default=5.0,
                   help="seconds between a document burst's last reply and its figure")
    p.add_argument("--server", nargs="+", action="append", metavar="LABEL PATH [ENV=VALUE]")
    p.add_argument("--seconds", type=float, default=90.0, help="how long the mixed-8 row sends")
    p.add_argument("--most-growth", type=float, metavar="MB",
                   help="fail when a row's idle resident set is more than MB over its size before")
    args = p.parse_args()

    servers = []
    for spec in args.server or [["service", os.path.join(args.build, "nima-server/nima-server")]]:
        if len(spec) < 2:
            p.error("--server takes LABEL PATH [ENV=VALUE ...]")
        env = dict(kv.split("=", 1) for kv in spec[2:])
        servers.append((spec[0], spec[1], env))
    for _, path, _ in servers:
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} not found: build nima-server first")

    names = args.rows.split(",")
    if "lint-h2c" in names:
        try:
            import h2  # noqa: F401
        except ImportError:
            sys.exit("the lint-h2c row needs python3-h2 (apt-get install python3-h2), or leave it out with --rows")

    work = tempfile.mkdtemp(prefix="nima-memory-")
    try:
        tarn_config = None
        if "tarn-h1" in names or "mixed-8" in names:
            tool = os.path.join(args.build, "tests/law-links/law_links_test_config")
            if not os.access(tool, os.X_OK):
                sys.exit(f"{tool} not found: build law_links_test_config for the tarn-h1 row")
            tarn_config = os.path.join(work, "trk_config.json")
            subprocess.run([tool, tarn_config], check=True, stdout=subprocess.DEVNULL)
        rows = make_rows(work, args.concurrency, args.build, args.rounds, args.doc_settle)
        failed = False
        if "mixed-8" in names:
            names.remove("mixed-8")
            traffic = MixedTraffic(work, args.build)
            print(f"mixed-8: eight clients for {args.seconds:.0f} s; resident set (VmRSS, MB) at start, before the "
                  f"traffic (one small request of each route), peak (VmHWM), settled after the last reply, after "
                  f"{args.idle} s more idle")
            print("| row | server | requests | start | before | peak | settled | idle | idle-start |")
            print("| --- | --- | --- | --- | --- | --- | --- | --- | --- |")
            for label, path, env in servers:
                start, before, settled, idle, hwm, counts, failures = run_mixed(traffic, path, env, args, work,
                                                                                tarn_config)
                growth = idle - start
                print(f"| mixed-8 | {label} | {sum(counts.values())} | {start:.0f} | {before:.0f} | {hwm:.0f} | "
                      f"{settled:.0f} | {idle:.0f} | {growth:+.0f} |", flush=True)
                print("    " + ", ".join(f"{r} {n}" for r, n in sorted(counts.items())), flush=True)
                for f in failures[:3]:
                    print(f"    mixed-8 {label}: {f}", flush=True)
                failed |= bool(failures)
                if args.most_growth is not None and growth > args.most_growth:
                    print(f"    mixed-8 {label}: idle {growth:+.0f} MB over its start, more than {args.most_growth:.0f}",
                          flush=True)
                    failed = True
            if names:
                print()
        if names:
            most = args.rounds or 6  # columns; the document rows fill 3 or 2 of them
            print(f"resident set (VmRSS, MB): before the rounds, after each of up to {most} rounds "
                  f"({args.settle} s after the last reply; {args.doc_settle} s for the document rows), "
                  f"after {args.idle} s idle; peak (VmHWM)")
            header = ["row", "server", "before"] + [str(i + 1) for i in range(most)] + ["idle", "peak",
                                                                                                   "idle-before",
                                                                                                   "max-first"]
            print("| " + " | ".join(header) + " |")
            print("|" + " --- |" * len(header))
        for name in names:
            if name not in rows:
                sys.exit(f"unknown row {name}: one of {', '.join(rows)}")
            row = rows[name]()
            for label, path, env in servers:
                figures, hwm, failures = run_row(row, label, path, env, args, work, tarn_config)
                rounds = figures[1:-1]
                shown = [f"{v:.0f}" for v in figures[:-1]] + [""] * (most - len(rounds)) + [f"{figures[-1]:.0f}"]
                cells = [name, label] + shown + [f"{hwm:.0f}", f"{figures[-1] - figures[0]:+.0f}",
                                                                          f"{max(rounds) - rounds[0]:+.0f}"]
                print("| " + " | ".join(cells) + " |", flush=True)
                for f in failures[:3]:
                    print(f"    {name} {label}: {f}", flush=True)
                failed |= bool(failures)
                if args.most_growth is not None and figures[-1] - figures[0] > args.most_growth:
                    failed = True
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
