#!/usr/bin/env python3
"""Sends the same /tarn/parse requests to two binaries on both test
configurations and stores every pair of replies (JSON lines, gzip), so that
the links that changed can be classified offline (classify.py).

  capture.py OLD NEW --inputs FILE | --seed N --count N [--save-inputs FILE]
             --out FILE [--config-tool PATH] [--jobs 4]
"""
import argparse, gzip, json, os, shutil, subprocess, sys, tempfile
from collections import OrderedDict
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old"); ap.add_argument("new")
    ap.add_argument("--inputs"); ap.add_argument("--seed", type=int, default=79)
    ap.add_argument("--count", type=int, default=2000); ap.add_argument("--save-inputs")
    ap.add_argument("--out", required=True)
    ap.add_argument("--config-tool", default=os.path.join(run.ROOT, "build/tests/law-links/law_links_test_config"))
    ap.add_argument("--jobs", type=int, default=4)
    a = ap.parse_args()
    if a.inputs:
        with gzip.open(a.inputs, "rt", encoding="utf-8") as f:
            inputs = [json.loads(l) for l in f if l.strip()]
    else:
        inputs = run.Generator(a.seed).inputs(a.count)
    if a.save_inputs:
        with run.gzipped_for_writing(a.save_inputs) as f:
            for i in inputs:
                f.write(json.dumps(i, ensure_ascii=False) + "\n")
    work = tempfile.mkdtemp(prefix="nima-capture-")
    configs = OrderedDict([("full", os.path.join(work, "full.json")), ("and-or", os.path.join(work, "and-or.json"))])
    subprocess.run([a.config_tool, configs["full"]], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([a.config_tool, "--and-or-only", configs["and-or"]], check=True, stdout=subprocess.DEVNULL)
    servers = {}
    try:
        for c, p in configs.items():
            servers[c] = (run.Server(a.old, p, "old-" + c), run.Server(a.new, p, "new-" + c))

        def one(job):
            c, item = job
            body = json.dumps({"parseText": item["text"], "jkgStyle": "", "naiyoGzYmd": run.DATE,
                               "houCd": item["houCd"]}, ensure_ascii=False).encode()
            so, ro = servers[c][0].post(body)
            sn, rn = servers[c][1].post(body)
            return {"id": item["id"], "class": item["class"], "config": c, "houCd": item["houCd"],
                    "text": item["text"], "old_status": so, "new_status": sn,
                    "old": ro.decode("utf-8", "replace"), "new": rn.decode("utf-8", "replace")}

        jobs = [(c, i) for i in inputs for c in configs]
        with ThreadPoolExecutor(max_workers=a.jobs) as pool, gzip.open(a.out, "wt", encoding="utf-8") as out:
            for r in pool.map(one, jobs):
                out.write(json.dumps(r, ensure_ascii=False) + "\n")
    finally:
        for pair in servers.values():
            for s in pair:
                s.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
