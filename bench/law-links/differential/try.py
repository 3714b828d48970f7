#!/usr/bin/env python3
"""Parses given paragraphs (after the differential run's context articles) on
OLD and NEW, both configurations, and prints their links.
try.py OLD NEW CONFIG_TOOL 'text' ...   (a text may hold \\n; prefix HOU=code: to set houCd)"""
import json, os, subprocess, sys, tempfile
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run, changes
old, new, tool = sys.argv[1:4]
work = tempfile.mkdtemp()
cfg = {"full": os.path.join(work, "f.json"), "and-or": os.path.join(work, "a.json")}
subprocess.run([tool, cfg["full"]], check=True, stdout=subprocess.DEVNULL)
subprocess.run([tool, "--and-or-only", cfg["and-or"]], check=True, stdout=subprocess.DEVNULL)
servers = {c: (run.Server(old, p, "o" + c), run.Server(new, p, "n" + c)) for c, p in cfg.items()}
try:
    for t in sys.argv[4:]:
        hou = run.OWN_LAW
        if t.startswith("HOU="):
            hou, t = t[4:].split(":", 1)
        t = t.replace("\\n", "\n")
        body = json.dumps({"parseText": run.CONTEXT + t, "jkgStyle": "", "naiyoGzYmd": run.DATE, "houCd": hou},
                          ensure_ascii=False).encode()
        print("###", t.replace("\n", " ⏎ "))
        for c, (so, sn) in servers.items():
            outs = []
            for s in (so, sn):
                ps = changes.paragraphs(s.post(body)[1].decode())[run.CONTEXT.count("\n"):]
                outs.append(" | ".join("; ".join('"%s" %s %s' % (p["text"][l["offset"]:l["offset"] + l["length"]],
                            changes.law(l["hou_cd"], hou), l["poskey_from"].replace("h:hL30:::2:", "").replace(".0.0-0-0-0-0", ""))
                            for l in p["link_info_list"]) for p in ps))
            if outs[0] == outs[1]:
                print("  %-6s same: %s" % (c, outs[0]))
            else:
                print("  %-6s old: %s\n  %-6s new: %s" % (c, outs[0], "", outs[1]))
finally:
    for pair in servers.values():
        for s in pair:
            s.stop()
