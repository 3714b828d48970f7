"""Extracts every changed link from the stored reply pairs of capture.py."""
import gzip, json

OWN = "H503123450035"
RULES = "H501123460003"
NAMES = {"H503123450035": "own", "H501123460003": "rules", "H322100000067": "自治法", "H430123450012": "旧景観",
         "H502123450010": "緑化", "": "none", None: "none"}


def law(code, own):
    if code == own:
        return "OWN"
    return NAMES.get(code, code)


def paragraphs(reply):
    j = json.loads(reply)
    return [p["Text"] for p in j["result"][0]["paragraphs"]]


def strip(l):
    return {k: v for k, v in l.items() if k != "comp_token_list"}


def normal(links):
    """Links keyed by span, index dropped, keisyo_link_index as the span it names."""
    by_index = {l["index"]: (l["offset"], l["length"]) for l in links}
    out = {}
    for l in links:
        n = strip(l)
        n.pop("index", None)
        k = n.get("keisyo_link_index")
        n["keisyo_link_index"] = by_index.get(k, ("?", k)) if k is not None else None
        out[(l["offset"], l["length"])] = n
    return out


class Change:
    def __init__(self, rec, pi, text, kind, old, new, fields=()):
        self.rec, self.pi, self.text, self.kind, self.old, self.new = rec, pi, text, kind, old, new
        self.fields = list(fields)
        self.own = rec["houCd"]
        self.cls = None
        self.note = ""

    def span(self, l):
        return self.text[l["offset"]: l["offset"] + l["length"]] if l else ""

    @property
    def link(self):
        return self.new or self.old

    @property
    def start(self):
        return self.link["offset"]

    def show(self):
        def d(l):
            if not l:
                return "-"
            return '"%s"@%d %s %s %s%s' % (self.span(l), l["offset"], law(l.get("hou_cd"), self.own),
                                          (l.get("poskey_from") or "").replace("h:hL30:::2:", "").replace(".0.0-0-0-0-0", ""),
                                          l["link_type"], " hn=" + l["hou_name"] if l.get("hou_name") else "")
        return "%s %s -> %s %s" % (self.kind, d(self.old), d(self.new), ",".join(self.fields))


def changes_of(rec):
    """Every changed link of one request pair; renumbering-only links apart."""
    out = []
    po, pn = paragraphs(rec["old"]), paragraphs(rec["new"])
    assert len(po) == len(pn), rec["id"]
    for i, (a, b) in enumerate(zip(po, pn)):
        la, lb = a["link_info_list"], b["link_info_list"]
        if [strip(l) for l in la] == [strip(l) for l in lb] and a.get("poskey") == b.get("poskey"):
            continue
        text = b["text"]
        if a.get("poskey") != b.get("poskey"):
            out.append(Change(rec, i, text, "paragraph-poskey", {"offset": 0, "length": 0, "poskey_from": a.get("poskey"), "link_type": "P"},
                              {"offset": 0, "length": 0, "poskey_from": b.get("poskey"), "link_type": "P"}))
        na, nb = normal(la), normal(lb)
        ra = {(l["offset"], l["length"]): strip(l) for l in la}
        rb = {(l["offset"], l["length"]): strip(l) for l in lb}
        for k in sorted(set(na) | set(nb)):
            x, y = na.get(k), nb.get(k)
            if x is not None and y is not None:
                if x == y:
                    if ra[k] != rb[k]:
                        out.append(Change(rec, i, text, "renumber", ra[k], rb[k],
                                          [f for f in ("index", "keisyo_link_index") if ra[k].get(f) != rb[k].get(f)]))
                    continue
                fields = [f for f in x if x.get(f) != y.get(f)]
                out.append(Change(rec, i, text, "modified", ra[k], rb[k], fields))
            elif x is None:
                out.append(Change(rec, i, text, "added", None, rb[k]))
            else:
                out.append(Change(rec, i, text, "removed", ra[k], None))
    return out


def load(path):
    with gzip.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            r = json.loads(line)
            if r["old"] != r["new"]:
                yield r
