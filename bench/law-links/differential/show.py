#!/usr/bin/env python3
"""Shows old and new links of the paragraphs that changed in given inputs:
show.py REPLIES ID[:config] ..."""
import sys, changes
want = {}
for a in sys.argv[2:]:
    i, _, c = a.partition(":")
    want[int(i)] = c or "full"
for rec in changes.load(sys.argv[1]):
    if rec["id"] not in want or rec["config"] != want[rec["id"]]:
        continue
    po, pn = changes.paragraphs(rec["old"]), changes.paragraphs(rec["new"])
    print("=== input %d %s %s houCd %s" % (rec["id"], rec["class"], rec["config"], rec["houCd"]))
    for i, (a, b) in enumerate(zip(po, pn)):
        sa = [changes.strip(l) for l in a["link_info_list"]]
        sb = [changes.strip(l) for l in b["link_info_list"]]
        if sa == sb and a.get("poskey") == b.get("poskey"):
            continue
        print(" [%d] %s" % (i, b["text"]))
        for name, ls in (("old", sa), ("new", sb)):
            print("   %s:" % name, "; ".join('"%s" %s %s%s' % (b["text"][l["offset"]:l["offset"] + l["length"]],
                  changes.law(l["hou_cd"], rec["houCd"]), l["poskey_from"].replace("h:hL30:::2:", "").replace(".0.0-0-0-0-0", ""),
                  " E" + l["error_info"]["error_cd"] if l.get("error_info") else "") for l in ls))
