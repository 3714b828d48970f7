#!/usr/bin/env python3
"""Puts every link that changed between the two binaries' replies (capture.py's
file) into a named class and judges it against oracle.py where the oracle can
read the reference: mended (old wrong, new right), REGRESSION (old right, new
wrong), neutral (both right), still-wrong (both wrong), unjudged.

  classify.py REPLIES.jsonl.gz [--show CLASS] [--verdict V] [--n 8]
"""
import argparse, re, sys
from collections import Counter, defaultdict
import changes, oracle

RANGE = re.compile("ないし|乃至|から")
# The kinds beside the laws, ordinances and rules (告示, 要綱, 府令 …).
INSTRUMENT_KINDS = "細則|規程|令|要綱|要項|要領|準則|告示|公示|通達|通知|定款|規約|内規|協定|条約|基準|指針"
INSTRUCTION = re.compile("中「|を削る|に改める|を加える|次のように改める|次のように改正")
LABEL = re.compile("^第[〇一二三四五六七八九十百千]+条(?:の[〇一二三四五六七八九十]+)?　")
TITLE = {oracle.JICHI: "地方自治法", oracle.OWN_LAW: "まちづくり条例", oracle.RULES_LAW: "まちづくり条例施行規則",
         "H430123450012": "旧景観条例", "H502123450010": ""}


ANNEX_HEADING = re.compile("^(?:別表|様式|別記)(?:第[〇一二三四五六七八九十]+)?(?:（[^（）]*）)?$")
INSTRUCTION_LINE = re.compile("中「.*」を「.*」に改め|を削る。$|に改める。$|を加える。$")


def roles(text):
    """Per line: own / own-annex (a heading of the text's own annex) /
    amending / instruction / new-text, and the amended instrument. The new
    text an instruction gives ends at the next instruction line, at 附則, or
    at the next annex heading once the annex it gives has its own."""
    lines = text.split("\n")
    out, amended, state, annex_given = [], None, "own", False
    for line in lines:
        if "一部を次のように改正する" in line or "全部を次のように改正する" in line:
            m = re.search("(?:　|^)([^　]*?)の(?:一部|全部)を次のように改正する", line)
            name = m.group(1) if m else ""
            split = oracle.closing_bracket(name)
            code, _ = oracle.instrument_of_name(split[0] if split else name, split[1] if split else "", {}, "")
            amended = code
            out.append(("amending", amended))
            state, annex_given = "instruction", False
            continue
        if state in ("instruction", "new-text") and re.match(r"^附\s*則", line):
            state = "own"
        if state == "new-text" and INSTRUCTION_LINE.search(line) and not LABEL.match(line):
            state = "instruction"
        if state in ("instruction", "new-text") and ANNEX_HEADING.match(line):
            if state == "instruction" or annex_given:
                state = "own"
                out.append(("own-annex", None))
                continue
            annex_given = True
        if state in ("instruction", "new-text") and LABEL.match(line) and re.match("^第(八|十二|十七|十八)条　", line) \
                and "改正する" not in line:
            # after new text, an article not numbered next may still be new text
            state = "ambiguous" if state == "new-text" and line.startswith("第十二条") else "own"
        if state == "ambiguous":
            out.append(("ambiguous", amended))
            continue
        if state == "instruction":
            if line.startswith("（"):
                state = "own"
                out.append(("own", None))
                continue
            out.append(("instruction", amended))
            if re.search("次のように改める。$|次に次の[^。]*を加える。$", line):
                state = "new-text"
            continue
        if state == "new-text":
            out.append(("new-text", amended))
            continue
        out.append(("own", None))
    return out


DIG = {c: i for i, c in enumerate("〇一二三四五六七八九")}


def kanji(s):
    total, cur = 0, 0
    for c in s:
        if c in DIG:
            cur = cur * 10 + DIG[c] if cur else DIG[c]
        else:
            unit = {"十": 10, "百": 100, "千": 1000}[c]
            total += (cur or 1) * unit
            cur = 0
    return total + cur


RANGE_AT = re.compile("(第([〇一二三四五六七八九十百千]+)条[^、。及並又若・　]*?)(ないし|乃至|から)(第([〇一二三四五六七八九十百千]+)条|前条)")


def range_shape(text, pos, article):
    """'self' when a range at or just before pos ends at the article it stands in, 'malformed'
    when it runs backwards or is chained, else None."""
    for m in RANGE_AT.finditer(text):
        if not (m.start() <= pos <= m.end()):
            continue
        if m.group(5) is None:
            return None
        a, b = kanji(m.group(2)), kanji(m.group(5))
        chained = RANGE.match(text, m.end()) or re.search("(ないし|乃至)$", text[: m.start()])
        if chained or b < a:
            return "malformed"
        if b == article:
            return "self"
    return None


RANGE_FROM_PART = re.compile("(?:第[〇一二三四五六七八九十百千]+条(?:の[〇一二三四五六七八九十百千]+)*)?"
                             "(?:第[〇一二三四五六七八九十百千]+項)?(?:第[〇一二三四五六七八九十百千]+号)?"
                             "(?:ただし書|本文|前段|後段|各号列記以外の部分)(?:から|ないし|乃至)"
                             "(?:第[〇一二三四五六七八九十百千]+[条項号](?:の[〇一二三四五六七八九十百千]+)*|前条)(?:まで)?")


def range_from_part(text, pos):
    """(start, end) of a range that starts at a part of an article
    (第三条第一項ただし書から第五条まで) and holds pos, or None."""
    for m in RANGE_FROM_PART.finditer(text):
        if m.group() and m.start() <= pos < m.end() and text[m.start()] == "第":
            return m.start(), m.end()
    return None


def one_range_link(links, span, code):
    """right when one link of the instrument covers the whole range, from its
    first reference to its last; false when links cover it otherwise;
    missed when none does."""
    start, end = span
    first, last = covering(links, start), covering(links, end - 1)
    if first is None and last is None:
        return "missed"
    if first is not None and first is last and first.get("hou_cd") == code:
        return "right"
    return "false"


def covering(links, pos):
    for l in links:
        if l["offset"] <= pos < l["offset"] + max(l["length"], 1):
            return l
    return None


def state(link, exp):
    code = link.get("hou_cd") if link else None
    if exp == code:
        return "right"
    return "false" if link else "missed"


def judge(ch, po, pn, text_all, abbrev, role, supplementary=False):
    """cause, verdict, expectation."""
    own = ch.own
    if ch.kind == "renumber":
        return "renumbering only (index/keisyo_link_index)", "neutral", None
    if supplementary and ch.kind != "paragraph-poskey":
        # Nothing is linked in the supplementary provisions.
        pos = ch.link["offset"]
        return ("a link in the supplementary provisions",
                verdict("false" if covering(po, pos) else "right", "false" if covering(pn, pos) else "right"), None)
    r, amended = role
    if ch.kind == "paragraph-poskey":
        return annex_key_verdict(ch, r)
    if r == "own-annex":
        r = "own"
    if ch.kind == "modified" and set(ch.fields) <= {"poskey_from", "poskey_to"}:
        if oracle.ANNEX.match(ch.span(ch.link)) and r == "own":
            return annex_reference_verdict(ch, text_all)
        return "annex keys (paragraph or link key)", "judge-annex", None
    if ch.kind == "modified" and ch.fields == ["hou_name"]:
        exp = TITLE.get(ch.new.get("hou_cd"))
        return "hou_name -> configuration title", "mended" if ch.new.get("hou_name") == exp else "REGRESSION", exp
    if ch.kind == "modified" and ch.fields == ["keisyo_link_index"]:
        return "keisyo_link_index re-pointed (its target link changed)", "neutral", None
    link = ch.link
    span = ch.span(link)
    text = ch.text
    cut_new = bool(ch.new) and cut_inside_part(text, ch.new)
    cut_old = cut_inside_part(text, ch.old or covering(po, link["offset"]))
    if cut_new or cut_old:
        cause = "span cut inside a part word (…第二項各号|列記以外の部分, …以外の部|分)"
        if cut_new:
            return cause, "REGRESSION(span)", None
        if covering(pn, link["offset"]):
            return cause, "mended(span)", None
    if link.get("poskey_from", "").startswith("h:A:"):
        # a name link
        name, bracket, _ = oracle.opening_name(span)
        name = name.strip()
        quoted = bool(re.match("[『「]", name))
        code, certain = oracle.instrument_of_name(name, bracket, abbrev, text[: link["offset"]],
                                                  text[link["offset"] + link["length"]:])
        if name.strip("『』「」") in abbrev:
            code, certain = abbrev[name.strip("『』「」")]
        if name in ("同法", "同条例"):
            return "same-law word (同法/同条例) name link", "unjudged", None
        if r in ("instruction", "new-text") and re.search("「[^」]*$", text[: link["offset"]]):
            return "quoted words of an amendment", "judge-quoted", None
        cause = "name link: quoted title" if quoted else "name link"
        if not certain:
            return cause, "unjudged", code
        so = state(covering(po, link["offset"]), code)
        sn = state(covering(pn, link["offset"]), code)
        return cause, verdict(so, sn), code
    first = span[:1]
    pos = link["offset"]
    # references inside quoted words are never linked
    before = text[:pos]
    if before.count("「") > before.count("」"):
        so = "false" if covering(po, pos) else "right"
        sn = "false" if covering(pn, pos) else "right"
        return "inside quoted words 「…」", verdict(so, sn), None
    if first in "前次同" or span.startswith(("前", "次", "同条", "同項", "同号")):
        cause = "relative reference (前条/前項/同条…)"
        if r == "ambiguous":
            return cause + " after new text, article not numbered next", "unjudged", None
        if r == "own":
            cause += " in own text"
            if re.search("改正する", text_all):
                cause += " after an amendment"
            exp = own
        else:
            cause += " in " + r
            exp = amended
        if span.startswith("同"):
            same = same_as_before(text, pos, abbrev, own, r, amended)
            if same is None:
                return cause, "unjudged", None
            return cause + " after the reference it repeats", judged(ch, po, pn, pos, same), same
        return cause, judged(ch, po, pn, pos, exp), exp
    one = range_from_part(text, pos)
    if one:
        exp = oracle.expected(text, text[one[0]:one[1]], one[0], abbrev, own)
        if exp[1] and exp[0] not in (None, "same") and r == "own":
            return ("range from a part of an article (one link from its first reference)",
                    verdict(one_range_link(po, one, exp[0]), one_range_link(pn, one, exp[0])), exp[0])
    shape = range_shape(text, pos, ch.article)
    if shape == "self":
        return "range ending at the article it stands in (dropped, as から…まで already was)", "judge-self-range", None
    if shape == "malformed":
        return "malformed range (backwards or chained ranges)", "judge-malformed", None
    exp = oracle.expected(text, span, pos, abbrev, own)
    code, certain, crossed, name = exp
    if r == "ambiguous":
        return "article ref: after an amendment's new text, article not numbered next (new text or own?)", "unjudged", None
    if r == "amending" and "改正する。" in text[:pos] and (code == own or not name):
        code, certain = amended, True
    if r in ("instruction", "new-text") and (code == own or not name):
        code, certain = amended, r == "instruction"
        crossed = set(crossed) | {r}
    if code == "same":
        return "同法/同条例 reference", "unjudged", None
    parts = []
    if RANGE.search(span) or "range" in crossed:
        parts.append("range word")
    if "part" in crossed:
        parts.append("part of an article before it")
    if "quoted" in crossed or "quoted-no" in crossed or re.match("[『「]", span):
        parts.append("quoted title")
    if "number" in crossed or re.search("（[^）]*号[^）]*）", span):
        parts.append("law number")
    if "abbreviation" in crossed:
        parts.append("abbreviation")
    if name and re.search("(?:%s)$" % INSTRUMENT_KINDS, name) and not re.search("(?:法律|法|条例|規則)$", name):
        parts.append("instrument named by its kind or number")
    if "paren" in crossed:
        parts.append("parenthesis")
    if r != "own":
        parts.append(r)
    elif "改正する" in text_all and ch.rec["class"] == "amendment":
        parts.append("own text after an amendment")
    if not parts:
        parts.append("plain list")
    cause = "article ref: " + " + ".join(parts)
    if not certain:
        return cause, "unjudged", code
    return cause, judged(ch, po, pn, pos, code), code


PART_WORDS = ["ただし書", "本文", "前段", "後段", "中段", "柱書", "各号列記以外の部分"]


def cut_inside_part(text, link):
    """Whether a link's span ends inside the words of a part of an article
    (第五条第二項各号 of 第五条第二項各号列記以外の部分)."""
    if not link:
        return False
    span = text[link["offset"]: link["offset"] + link["length"]]
    rest = text[link["offset"] + link["length"]:]
    return any(span.endswith(w[:k]) and rest.startswith(w[k:]) for w in PART_WORDS for k in range(1, len(w)))


SAME_AFTER_PART = re.compile("(?:%s)?(?:、|及び|並びに|又は|若しくは|・)$" % "|".join(PART_WORDS))


def same_as_before(text, pos, abbrev, own, r, amended):
    """The instrument of 同条/同項 that follows a reference and a part of an
    article joined to it (第五条第二項各号列記以外の部分及び同条第三項): that
    reference's; None when anything else stands between."""
    before = text[:pos]
    last = None
    for m in REF.finditer(before):
        last = m
    if not last or not SAME_AFTER_PART.fullmatch(before[last.end():]) or not before[last.end():]:
        return None
    if r not in ("own",):
        return amended
    code, certain, _, _ = oracle.expected(text, last.group(), last.start(), abbrev, own)
    return code if certain and code != "same" else None


REF = re.compile("第[〇一二三四五六七八九十百千]+条(?:の[〇一二三四五六七八九十百千]+)*(?:第[〇一二三四五六七八九十百千]+項)?"
                 "(?:第[〇一二三四五六七八九十百千]+号)?")


def annex_name(line):
    m = re.match("(?:別表|様式|別記)(?:第[〇一二三四五六七八九十]+)?", line)
    return m.group() if m else ""


def annex_key_verdict(ch, r):
    """A paragraph's key that changed: a heading of the text's own annex has
    its annex key (h:bS10:::3:別表第一:1); a line of an amendment's new text
    or instructions is a line of its article, never an annex."""
    old, new = ch.old.get("poskey_from") or "", ch.new.get("poskey_from") or ""
    if r == "own-annex":
        want = "h:bS10:::3:%s:" % annex_name(ch.text)
        right = lambda k: k.startswith(want)
        cause = "annex keys: a heading of the text's own annex"
    elif r in ("new-text", "instruction"):
        right = lambda k: not k.startswith("h:bS")
        cause = "annex keys: a line of an amendment's %s" % r
    else:
        return "annex keys (paragraph or link key)", "judge-annex", None
    return cause, verdict("right" if right(old) else "false", "right" if right(new) else "false"), None


def annex_reference_verdict(ch, text_all):
    """A reference to an annex of the text's own whose key changed: it points
    at the annex's heading when the text has one."""
    name = annex_name(ch.span(ch.link))
    if not re.search("(?m)^%s(?:（[^（）]*）)?$" % name, text_all):
        return "annex keys (paragraph or link key)", "judge-annex", None
    want = "h:bS10:::3:" + name
    old, new = ch.old.get("poskey_from"), ch.new.get("poskey_from")
    return "annex reference of the text's own", verdict("right" if old == want else "false",
                                                        "right" if new == want else "false"), want


def verdict(so, sn):
    if so == sn == "right":
        return "neutral"
    if sn == "right":
        return "mended"
    if so == "right":
        return "REGRESSION(%s)" % sn
    return "still-wrong(%s->%s)" % (so, sn)


def judged(ch, po, pn, pos, code):
    """The verdict on a changed link from the old and new links covering pos,
    judged against the expected instrument code; a re-pointed target of a
    link both binaries give alike is left to be judged by hand."""
    v = verdict(state(covering(po, pos), code), state(covering(pn, pos), code))
    if v == "neutral" and ch.kind == "modified" and "poskey_from" in ch.fields:
        v = "judge-target"
    return v


def run(path):
    out = []
    for rec in changes.load(path):
        po_all, pn_all = changes.paragraphs(rec["old"]), changes.paragraphs(rec["new"])
        abbrev = oracle.abbreviations(rec["text"])
        rl = roles(rec["text"])
        if len(rl) != len(po_all):
            rl = [("own", None)] * len(po_all)
        for ch in changes.changes_of(rec):
            po = po_all[ch.pi]["link_info_list"]
            pn = pn_all[ch.pi]["link_info_list"]
            m = re.search(":2:([0-9]+)\\.", po_all[ch.pi].get("poskey") or "")
            ch.article = int(m.group(1)) if m else 0
            key = po_all[ch.pi].get("poskey") or ""
            supplementary = key.startswith(("h:s", "h:k"))
            cause, v, exp = judge(ch, po, pn, rec["text"], abbrev, rl[ch.pi], supplementary)
            ch.cls, ch.verdict, ch.exp, ch.role = cause, v, exp, rl[ch.pi][0]
            out.append(ch)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("replies")
    ap.add_argument("--show")
    ap.add_argument("--verdict")
    ap.add_argument("--n", type=int, default=8)
    ap.add_argument("--input-class")
    a = ap.parse_args()
    chs = run(a.replies)
    table = Counter((c.cls, c.verdict) for c in chs)
    by = defaultdict(Counter)
    for (cls, v), n in table.items():
        by[cls][v] += n
    print("%d changed links" % len(chs))
    for cls, vs in sorted(by.items(), key=lambda kv: -sum(kv[1].values())):
        print("%5d  %-70s %s" % (sum(vs.values()), cls, ", ".join("%s %d" % kv for kv in vs.most_common())))
    if a.show is not None or a.verdict:
        shown = Counter()
        for c in chs:
            if a.show and a.show not in c.cls:
                continue
            if a.verdict and not c.verdict.startswith(a.verdict):
                continue
            if a.input_class and c.rec["class"] != a.input_class:
                continue
            key = (c.cls, c.verdict, c.rec["config"])
            if shown[key] >= a.n:
                continue
            shown[key] += 1
            print("--- %s | %s | %s input %d %s role=%s exp=%s" % (c.cls, c.verdict, c.rec["class"], c.rec["id"],
                                                                    c.rec["config"], c.role, c.exp))
            print("   ", c.text[:200])
            print("   ", c.show())


if __name__ == "__main__":
    main()
