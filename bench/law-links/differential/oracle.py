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
# Numbers that are the configured laws' own: era, year, kind, serial.
OWN_NUMBERS = {JICHI: (3, 22, "法律", 67), OWN_LAW: (5, 3, "条例", 35), "H502123450010": (5, 2, "条例", 10),
               "H430123450012": (4, 30, "条例", 12), RULES_LAW: (5, 1, "規則", 3)}
N = "[〇一二三四五六七八九十百千]+"
DIGITS = {c: i for i, c in enumerate("〇一二三四五六七八九")}
ERAS = {"明治": 1, "大正": 2, "昭和": 3, "平成": 4, "令和": 5}
# The town of the fixture texts; its name in a law number is the issuer of
# the configured ordinances.
OWN_TOWN = "若葉市"
LAW_NUMBER = re.compile("(明治|大正|昭和|平成|令和)(元|%s)年(?:%s月%s日)?(.*?)(法律|政令|省令|条例|規則|告示)第(%s)号"
                        % (N, N, N, N))
# A title that goes on after a configured one names a longer instrument.
TITLE_GOES_ON = re.compile("施行令|施行規則|施行細則|施行規程|(?:等)?の一部を改正する(?:法律|政令|省令|条例|規則)"
                           "|の特例に関する(?:法律|条例)|の規定に基づく[^、。]*?(?:法律|条例|規則)")
ITEM = re.compile("(?:第%s条(?:の%s)*)?(?:第%s項)?(?:第%s号(?:の%s)*)?$" % ((N,) * 5))
RELATIVE = re.compile("(?:前|次|同)(?:%s)?(?:各)?(?:条|項|号)$" % N)
TOKENS = [re.compile(p + "$") for p in [
    "(?<=[条項号書文段分])（[^（）]*）", "ただし書", "本文", "前段", "後段", "中段", "柱書", "各号列記以外の部分", "各号",
    "、", "及び", "並びに", "又は", "若しくは", "・", "ないし", "乃至", "から", "まで"]]
NAMECH = "[\u3400-\u9fff\u30a0-\u30ff々ー]"
# The kinds of instrument a drafter cites: laws, orders, ordinances and
# rules, and the instruments that have articles but are none of those
# (outlines, procedures, notices, circulars, a body's articles, agreements,
# treaties, standards, guidelines).
KINDS = ("法律|法|条例|規則|細則|規程|令|要綱|要項|要領|準則|告示|公示|通達|通知|定款|規約|内規|協定|条約|基準|指針")
UNKNOWN = re.compile("((?:%s|まちづくり)*(?:%s))$" % (NAMECH, KINDS))
# An instrument's number standing as its name (平成十二年厚生省告示第百二十号).
NUMBER_NAME = re.compile("(?:明治|大正|昭和|平成|令和)(?:元|%s)年(?:%s月%s日)?%s*?(?:%s)第%s号" % (N, N, N, NAMECH, KINDS, N))


def kanji_number(s):
    """The value of a number written in kanji (元 is 1)."""
    if s == "元":
        return 1
    total, cur = 0, 0
    for c in s:
        if c in DIGITS:
            cur = cur * 10 + DIGITS[c]
        else:
            total += (cur or 1) * {"十": 10, "百": 100, "千": 1000}[c]
            cur = 0
    return total + cur


def law_number(bracket):
    """(era, year, kind, serial, body) of the law number a bracket begins
    with, or None; body is the issuer's name written in it (桜台町), or ""."""
    m = LAW_NUMBER.match(bracket.split("。")[0])
    if not m:
        return None
    return (ERAS[m.group(1)], kanji_number(m.group(2)), m.group(4), kanji_number(m.group(5)), m.group(3))


def closing_bracket(text):
    """(text before, inside) of a bracket, nested ones included, that ends
    the text; None when the text does not end in one."""
    if not text.endswith("）"):
        return None
    depth = 0
    for i in range(len(text) - 1, -1, -1):
        if text[i] == "）":
            depth += 1
        elif text[i] == "（":
            depth -= 1
            if depth == 0:
                return text[:i], text[i + 1: -1]
    return None


def opening_name(link_text):
    """(name, inside its bracket, rest) of a link's text that begins with a
    name: the name, then a bracket (nested ones included) or none, then the
    rest (の and the first article)."""
    cut = re.search("[（第]", link_text)
    if not cut:
        return link_text, "", ""
    name, rest = link_text[: cut.start()], link_text[cut.start():]
    if not rest.startswith("（"):
        return name, "", rest
    depth = 0
    for i, c in enumerate(rest):
        depth += {"（": 1, "）": -1}.get(c, 0)
        if depth == 0:
            return name, rest[1:i], rest[i + 1:]
    return name, "", rest


def is_law_name(name):
    """A title as written: a configured one, a name ending in an instrument's
    kind, or an instrument's number."""
    return (any(name.endswith(t) for t, _ in KNOWN) or bool(re.fullmatch("(?:%s|まちづくり)+(?:%s)" % (NAMECH, KINDS), name))
            or bool(NUMBER_NAME.fullmatch(name)))


def defined_as(bracket):
    """(name, its bracket, lasting?) when a note defines the name before it as
    an instrument (（地方自治法（昭和二十二年法律第六十七号）をいう。以下同じ。）);
    None for any other note, one that defines a term included. lasting is
    True for 以下同じ (the rest of the text), "scoped" for places the note
    names (以下この条において同じ, 次条において同じ), False for none."""
    m = re.fullmatch("(.+?)をいう。((以下)?、?([^。]*?において)?同じ。)?", bracket)
    if not m:
        return None
    if m.group(2) and not m.group(3) and not m.group(4):
        return None  # 同じ。 alone names no place
    inner = m.group(1)
    name, number = inner, ""
    split = closing_bracket(inner)
    if split:
        name, number = split
    # The words of a longer title (a town's name, …に関する) before the name.
    if not is_law_name(name.strip("『』「」")):
        return None
    lasting = False if not m.group(2) else ("scoped" if m.group(4) else True)
    return name, number, lasting


def note_definitions(text):
    """Names a note defines as an instrument: Y -> (code or None, certain?).
    A note without 以下同じ defines the name for its own sentence only, so a
    later use is uncertain."""
    out = {}
    for m in re.finditer("((?:%s)+)（" % NAMECH, text):
        depth, end = 0, None
        for i in range(m.end() - 1, len(text)):
            depth += {"（": 1, "）": -1}.get(text[i], 0)
            if depth == 0:
                end = i
                break
        if end is None:
            continue
        defined = defined_as(text[m.end(): end])
        if defined:
            code, certain = instrument_of_name(m.group(1), text[m.end(): end], {}, text[: m.start()])
            out[m.group(1)] = (code, certain and defined[2] is True)
    return out


def abbreviations(text):
    """以下「Y」という, and Y（…をいう。以下同じ。）: Y -> the instrument it names."""
    out = note_definitions(text)
    for m in re.finditer("([^、。「」（）]+?)（([^（）]*?)以下「([^」]+)」という。?）", text):
        name = m.group(1)
        inst = instrument_of_name(name, m.group(2), {}, m.string[: m.start(1)])
        out[m.group(3)] = inst
    return out


def number_names(code, bracket):
    """Whether the law number a bracket holds names the configured law code:
    True (its own number, whatever body it names), False (another body's
    instrument), None (no number, or one that is not the law's without
    another body's name: the citation's fault, not another instrument's)."""
    number = law_number(bracket)
    if number is None:
        return None
    own = OWN_NUMBERS.get(code)
    if own and number[:4] == own:
        return True
    body = number[4]
    if body and body != OWN_TOWN:
        return False
    return None


def instrument_of_name(name, bracket, abbrev, before, after=""):
    """(code or None, certain?) of a title as written, with the bracket after
    it and the text after that."""
    name = name.strip("『』「」")
    defined = defined_as(bracket) if bracket else None
    if defined:
        return instrument_of_name(defined[0], defined[1], {}, "")
    if name in abbrev and name not in ("自治法",):
        return abbrev[name]
    if TITLE_GOES_ON.match(after):
        return (None, True)  # the configured title is the start of a longer one
    for title, code in KNOWN:
        if name.endswith(title):
            lead = name[: -len(title)]
            names = number_names(code, bracket) if bracket else None
            if names is True:
                return (code, True)
            if lead and re.search(NAMECH + "$", lead):
                return (None, True)  # a longer, unknown name
            if names is False:
                return (None, True)
            if bracket and law_number(bracket):
                return (None, False)  # a number that is not the law's: linked with its error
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
    split = closing_bracket(before)
    if split:
        before, bracket = split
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


ANNEX = re.compile("別表|様式|別記|付録")


def expected(text, link_text, start, abbrev, own):
    """Expected hou_cd of a reference at start (None: no link)."""
    if link_text[:1] not in ("第",) and not ANNEX.match(link_text):
        # the name is inside the link's span
        name, bracket, rest = opening_name(link_text)
        if not re.match("の?第", rest):
            return None
        name = name.strip("『』「」")
        if name in ("同法", "同条例"):
            return ("same", False, {"same"}, name)
        code, certain = instrument_of_name(name, bracket, abbrev, text[:start])
        return (code, certain, {"name-in-span"}, name)
    code, certain, crossed, name = head(text, start, abbrev)
    if code == "OWN":
        code = own
    return (code, certain, crossed, name)
