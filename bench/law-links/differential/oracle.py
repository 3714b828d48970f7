"""An independent reading of which instrument an explicit article reference
belongs to, written from the drafting conventions, not from the engine: walk
back from the reference over items, joiners, range words, parts of an article
and parentheses; the name that stands before the first item (a title, an
abbreviation the text defines, 同法/同条例) is the instrument; none is the
text's own law."""
import re

OWN_LAW = "H503123450035"
RULES_LAW = "H501123460003"
JICHI = "H322100000067"
KNOWN = [("まちづくり条例施行規則", RULES_LAW), ("まちづくり条例", OWN_LAW), ("街づくり条例", OWN_LAW),
         ("地方自治法", JICHI), ("自治法", JICHI), ("旧景観条例", None), ("緑化条例", "H502123450010")]
# Numbers that are the configured laws' own.
OWN_NUMBERS = {JICHI: "昭和二十二年法律第六十七号", OWN_LAW: "令和三年十二月二十四日条例第三十五号",
               "H502123450010": "令和二年条例第十号", "H430123450012": "平成三十年条例第十二号",
               RULES_LAW: None}
N = "[〇一二三四五六七八九十百千]+"
ITEM = re.compile("(?:第%s条(?:の%s)*)?(?:第%s項)?(?:第%s号(?:の%s)*)?$" % ((N,) * 5))
RELATIVE = re.compile("(?:前|次|同)(?:%s)?(?:各)?(?:条|項|号)$" % N)
TOKENS = [re.compile(p + "$") for p in [
    "(?<=[条項号書文段分])（[^（）]*）", "ただし書", "本文", "前段", "後段", "中段", "柱書", "各号列記以外の部分", "各号",
    "、", "及び", "並びに", "又は", "若しくは", "・", "ないし", "乃至", "から", "まで"]]
NAMECH = "[\u3400-\u9fff\u30a0-\u30ff々ー]"
UNKNOWN = re.compile("((?:%s|まちづくり)*(?:法律|法|条例|規則|令|要綱))$" % NAMECH)


def abbreviations(text):
    """以下「Y」という: Y -> the name it abbreviates (with its bracket)."""
    out = {}
    for m in re.finditer("([^、。「」（）]+?)（([^（）]*?)以下「([^」]+)」という。?）", text):
        name = m.group(1)
        inst = instrument_of_name(name, m.group(2), {}, m.string[: m.start(1)])
        out[m.group(3)] = inst
    return out


def instrument_of_name(name, bracket, abbrev, before):
    """(code or None, certain?) of a title as written."""
    name = name.strip("『』「」")
    if name in abbrev and name not in ("自治法",):
        return abbrev[name]
    for title, code in KNOWN:
        if name.endswith(title):
            lead = name[: -len(title)]
            if lead and re.search(NAMECH + "$", lead):
                return (None, True)  # a longer, unknown name
            if bracket:
                b = bracket.split("。")[0]
                if re.search("[町市村県]条例", b) or (OWN_NUMBERS.get(code) and "号" in b and OWN_NUMBERS[code] not in b):
                    certain = bool(re.search("[町市村県]条例", b))
                    return (None, certain)
            if re.search("[町市村県]の$", before + lead):
                return (None, False)  # another body's title named without a number
            return (code, True)
    return (None, True)


def head(text, start, abbrev):
    """Walks back from start; answers (code or None, certain, crossed) where crossed names
    what was walked over (items, parts, range words)."""
    pos = start
    crossed = set()
    items = 0
    while pos > 0:
        before = text[:pos]
        m = None
        for t in TOKENS:
            m = t.search(before)
            if m:
                w = m.group()
                if w in ("ないし", "乃至", "から", "まで"):
                    crossed.add("range")
                elif w.startswith("（"):
                    crossed.add("paren")
                elif w not in ("、", "及び", "並びに", "又は", "若しくは", "・"):
                    crossed.add("part")
                break
        if not m:
            m = ITEM.search(before)
            if m and m.group():
                items += 1
            else:
                m = RELATIVE.search(before)
                if m:
                    crossed.add("relative")
                    return (None, False, crossed, "relative")
                m = None
        if not m:
            break
        pos = m.start()
    before = text[:pos]
    if before.endswith("の") and re.search("[』」）]の$", before):
        before = before[:-1]
        crossed.add("quoted-no")
    bracket = ""
    m = re.search("（([^（）]*)）$", before)
    if m:
        bracket = m.group(1)
        before = before[: m.start()]
    if re.search("同(?:法|条例)$", before):
        return (None, False, crossed, "same")
    m = re.search("[『「]([^『』「」]+)[』」]$", before)
    if m:
        crossed.add("quoted")
        code, certain = instrument_of_name(m.group(1), bracket, abbrev, before[: m.start()])
        return (code, certain, crossed, m.group(1))
    for y in sorted(abbrev, key=len, reverse=True):
        if before.endswith(y) and not re.search(NAMECH + "$", before[: -len(y)]):
            code, certain = abbrev[y]
            if bracket:
                code, certain = instrument_of_name(y, bracket, abbrev, before[: -len(y)])
            crossed.add("abbreviation")
            return (code, certain, crossed, y)
    m = UNKNOWN.search(before)
    if m:
        if bracket:
            crossed.add("number")
        code, certain = instrument_of_name(m.group(1), bracket, {}, before[: m.start()])
        return (code, certain, crossed, m.group(1))
    return ("OWN", True, crossed, "")


def expected(text, link_text, start, abbrev, own):
    """Expected hou_cd of a reference at start (None: no link)."""
    if link_text[:1] not in ("第",):
        # the name is inside the link's span
        m = re.match("([^第]+?)(?:（([^（）]*)）)?(?:の)?第", link_text)
        if not m:
            return None
        name = m.group(1).strip("『』「」")
        if name in ("同法", "同条例"):
            return ("same", False, {"same"}, name)
        code, certain = instrument_of_name(name, m.group(2) or "", abbrev, text[:start])
        return (code, certain, {"name-in-span"}, name)
    code, certain, crossed, name = head(text, start, abbrev)
    if code == "OWN":
        code = own
    return (code, certain, crossed, name)
