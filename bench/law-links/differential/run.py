#!/usr/bin/env python3
"""Differential run of /tarn/parse: two nima-server binaries, the same inputs.

Generates /tarn/parse requests from the project's ordinance fixtures
(tests/law-links/ordinance.txt and the paragraphs of
tests/law-links/precision_test.cpp), deterministically from a seed, sends each
one to an OLD and a NEW binary on both test configurations (the full one and
one listing only 及び and 又は as conjunctions) and prints every request whose
reply differs, as a compact diff of its links grouped by the class of input,
with counts.

The inputs are the fixtures' paragraphs changed in one of these ways (the
class a request is grouped under):

  recombine     two paragraphs cut at a 、 and joined, or a list grown
  joiner        joiners between references swapped among
                、 及び 並びに 又は 若しくは ・ ないし 乃至 から…まで
  part          ただし書 / 本文 / 前段 / 後段 / 各号列記以外の部分 put after an
                item of a list
  bracket       titles wrapped in 『』 or 「」, with or without の after them
  law-number    a law number of this or another town after a title
  abbreviation  an abbreviation defined in an earlier paragraph (of a known
                law or an unknown one), then used with a list
  amendment     an amending paragraph (一部を次のように改正する) with its
                instruction lines, with or without new text, before the
                paragraph under test or the text's own next article
  document      a whole fixture text with several of its paragraphs changed

and these, written in the forms drafters use rather than cut from the
fixtures:

  defining-note   a note that defines a name (自治法（地方自治法（…）をいう。
                  以下同じ。）, 令（消防法施行令（…）をいう。）) before a list,
                  the name used again later, and terms a note defines
                  (消防団員（消防組織法第十九条に規定する消防団員をいう。）)
                  before the text's own articles
  own-number      a configured title with its own number (with and without
                  the town's name, with a date or none) and with numbers
                  that are not its own (with and without another body's
                  name), before a list, then 同条例/同法 and an abbreviation
  part-range      ranges that start at a part of an article (ただし書から,
                  各号列記以外の部分から, ないし, 乃至) of the text's own, of a
                  known law and of an unknown one
  part-span       a part of an article before 及び/、 and 同条/同項
                  (第五条第二項各号列記以外の部分及び同条第三項)
  amending-title  a title that goes on after a configured one (…の一部を
                  改正する法律（…）附則第二条, …施行令, …施行規則, …の特例に
                  関する条例), then the text's own references
  annex-after-amendment
                  an amending article (or paragraph of the supplementary
                  provisions) whose instruction gives an annex anew, followed
                  by an instruction line or directly by the text's own
                  annexes, which the text's articles cite
  instrument-kind an instrument named by its kind, bare or with a name, in
                  quotation marks or not, and 同告示/同府令 after it (告示第三条,
                  若葉市空家等対策補助金交付要綱第五条, 訓令第二条及び第四条),
                  before a list, then the text's own references
  instrument-number
                  an instrument's number (平成十二年厚生省告示第百二十号, with
                  its date or none) before a list, or after a name in brackets
  kind-note       a note that defines a word as such an instrument (告示（平成
                  十二年厚生省告示第百二十号をいう。以下同じ。）, 府令（…に関する
                  内閣府令（…）をいう。）), with and without 以下同じ, the word and
                  同告示 used again
  note-title      a defining note whose title has a town's name and the
                  configured law's own number, or another body's number (基本
                  条例（桜台市まちづくり条例（令和三年桜台市条例第三十五号）をいう。
                  以下同じ。）), the word used again
  note-scope      a defining note whose scope names articles (第七条から第八
                  条までにおいて同じ, 次条において同じ, 以下この条において同じ),
                  the word used in those articles and after them
  law-note-article
                  a law's name, a note on its own articles, then its article
                  (消防法（第二条に規定するものをいう。）第一条)
  supplementary   supplementary provisions with titles and their numbers,
                  amending sentences and their instructions, abbreviations

Usage (from the repository root):

  bench/law-links/differential/run.py OLD NEW [--seed 79] [--count 2000]
      [--save-inputs FILE] [--inputs FILE] [--config-tool PATH] [--jobs 6]
      [--show N] [--ignore FIELD]

OLD and NEW are nima-server binaries; each is copied into a folder of its
own with the trk_config.json that tests/law-links/law_links_test_config
writes (--config-tool; built with
`cmake --build build --target law_links_test_config`), and started with
--enable-tarn. --count inputs are made (each is sent on both
configurations, so twice as many requests go to each binary).
--save-inputs writes the generated inputs as JSON lines (gzip-compressed
when the name ends in .gz); --inputs replays such a file instead of
generating: the inputs of a seed change when the fixtures do, so a saved
file keeps a comparison repeatable. --ignore FIELD leaves a link field out
of the comparison (--ignore comp_token_list: what the links say, not the
tokens they were made of); a request whose other fields agree then counts
as the same. --show limits the diffs printed per class
(all by default). The exit status is 0 when no reply differs, 1 when some
do, 2 on a failure to run.
"""

import argparse
import gzip
import http.client
import json
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
from collections import OrderedDict, defaultdict
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
OWN_LAW = "H503123450035"  # まちづくり条例, the law of the fixture texts
RULES_LAW = "H501123460003"  # まちづくり条例施行規則
DATE = "5060501"

# --- fixtures ---------------------------------------------------------------

CPP_STRING = r'"((?:[^"\\]|\\.)*)"'


def unescape(s):
    return s.replace('\\"', '"').replace("\\\\", "\\")


def fixture_texts():
    """The data sets: lists of paragraphs, with the law code of their text."""
    sets = []
    with open(os.path.join(ROOT, "tests/law-links/ordinance.txt"), encoding="utf-8") as f:
        sets.append((OWN_LAW, [line.rstrip("\n") for line in f if line.strip()]))
    with open(os.path.join(ROOT, "tests/law-links/precision_test.cpp"), encoding="utf-8") as f:
        source = f.read()
    # Each data set is a function or a vector of paragraphs; a paragraph is the
    # first string of a `{"…",` entry, a supplementary line a `"…",` line.
    for block in re.split(r"\n(?=const std::vector<)", source):
        paragraphs = [unescape(m) for m in re.findall(r"^\s*\{" + CPP_STRING + ",", block, re.M)]
        paragraphs += [unescape(m) for m in re.findall(r"^\s{4}" + CPP_STRING + r",?$", block, re.M)]
        paragraphs = [p for p in paragraphs if re.search(r"[\u3040-\u9fff]", p)]
        if paragraphs:
            law = RULES_LAW if re.search("enforcement_rules|fire_water_rule", block[:200]) else OWN_LAW
            sets.append((law, paragraphs))
    return sets


# --- generation -------------------------------------------------------------

KANJI = "〇一二三四五六七八九十百千"
NUM = "[" + KANJI + "]+"
REF = re.compile("第" + NUM + "条(?:の" + NUM + ")?(?:第" + NUM + "項)?(?:第" + NUM + "号)?")
JOINERS = ["、", "及び", "並びに", "又は", "若しくは", "・", "ないし", "乃至"]
JOINER_AT = re.compile("(?<=[条項号書段分])(、|及び|並びに|又は|若しくは|・|ないし|乃至)(?=第)")
PARTS = ["ただし書", "本文", "前段", "後段"]
KNOWN = ["地方自治法", "まちづくり条例", "緑化条例", "旧景観条例"]
UNKNOWN = ["民法", "水道法", "都市計画法", "建築基準法", "行政手続法", "浄化槽法", "若葉市手数料条例"]
OWN_NUMBERS = {
    "地方自治法": "（昭和二十二年法律第六十七号）",
    "まちづくり条例": "（令和三年十二月二十四日条例第三十五号）",
    "緑化条例": "（令和二年条例第十号）",
    "旧景観条例": "（平成三十年条例第十二号）",
}
# Numbers that are not the configured law's: other towns' ordinances, and
# other laws'.
OTHER_NUMBERS = {
    "条例": ["（平成三十年桜台町条例第十二号）", "（令和二年梢原町条例第五号）", "（昭和三十九年桜台町条例第五号）",
             "（令和三年梢原町条例第三十五号）", "（平成八年若葉市条例第十号）"],
    "法": ["（昭和三十二年法律第百七十七号）", "（平成五年法律第八十八号）", "（昭和二十二年法律第六十八号）"],
}
ABBREVIATIONS = [
    ("地方自治法（昭和二十二年法律第六十七号。以下「法」という。）", "法"),
    ("浄化槽法（昭和五十八年法律第四十三号。以下「浄化法」という。）", "浄化法"),
    ("行政手続法（平成五年法律第八十八号。以下「手続法」という。）", "手続法"),
    ("空家等対策の推進に関する特別措置法（平成二十六年法律第百二十七号。以下「空家法」という。）", "空家法"),
    ("緑化条例（令和二年条例第十号。以下「緑化条例」という。）", "緑化条例"),
]
AMENDED = [
    "梢原市手数料条例（令和二年梢原市条例第五号）",
    "桜台町水道事業給水条例（昭和三十九年桜台町条例第五号）",
    "地方自治法",
    "緑化条例",
    "若葉市都市公園条例",
]
# The classes written in drafters' forms (see the module's text).
DRAFTED = ["defining-note", "own-number", "part-range", "part-span", "amending-title", "annex-after-amendment",
           "instrument-kind", "instrument-number", "kind-note", "note-title", "note-scope", "law-note-article",
           "supplementary"]
# Names a note defines as an instrument: the name, the instrument's title,
# its number.
KNOWN_NOTES = [("自治法", "地方自治法", "（昭和二十二年法律第六十七号）"), ("法", "地方自治法", "（昭和二十二年法律第六十七号）"),
               ("条例", "まちづくり条例", "（令和三年若葉市条例第三十五号）"), ("本条例", "まちづくり条例", "（令和三年条例第三十五号）")]
UNKNOWN_NOTES = [("令", "消防法施行令", "（昭和三十六年政令第三十七号）"), ("組織法", "消防組織法", "（昭和二十二年法律第二百二十六号）"),
                 ("法", "水道法", "（昭和三十二年法律第百七十七号）"), ("省令", "消防法施行規則", "（昭和三十六年自治省令第六号）")]
# Terms a note defines by what a provision says.
TERM_NOTES = [("消防団員", "消防組織法第十九条"), ("指定管理者", "地方自治法第二百四十四条の二第三項"),
              ("事業者", "第二条第一項"), ("開発事業", "まちづくり条例第二条第一号")]
# Numbers after a configured title: its own (with and without the town's
# name or a date), and others (with and without another body's name).
NUMBER_FORMS = {
    "まちづくり条例": [("own", "（令和三年条例第三十五号）"), ("own", "（令和三年十二月二十四日条例第三十五号）"),
                 ("own-with-town", "（令和三年若葉市条例第三十五号）"), ("own-with-town", "（令和三年桜台市条例第三十五号）"),
                 ("other", "（令和二年条例第九号）"), ("other-town", "（令和二年若葉市条例第九号）"),
                 ("other-body", "（平成三十年桜台町条例第十二号）"), ("other-body", "（令和三年梢原町条例第五号）")],
    "緑化条例": [("own", "（令和二年条例第十号）"), ("own-with-town", "（令和二年青葉市条例第十号）"),
             ("other-body", "（令和元年梢原町条例第八号）")],
    "地方自治法": [("own", "（昭和二十二年法律第六十七号）"), ("other", "（昭和二十二年法律第六十八号）")],
}
# Instruments named by their kind (bare, with a name, the 同 word that goes
# back to them), their numbers, notes that define words for them, and the
# scopes of such notes.
KINDS = ["告示", "訓令", "通達", "要綱", "要領", "要項", "規程", "府令", "省令", "定款", "規約", "協定", "条約", "準則",
         "公示", "内規", "通知"]
NAMED_KINDS = ["若葉市空家等対策補助金交付要綱", "消防庁告示", "若葉市職員服務規程", "若葉市空家等相談事務取扱要領",
               "若葉市事務処理訓令", "金融庁通達", "若葉市補助金交付要項", "消防水利設置準則"]
INSTRUMENT_NUMBERS = ["平成十二年厚生省告示第百二十号", "令和二年総務省令第五号", "平成十九年内閣府令第五十二号",
                      "令和四年若葉市告示第三十号", "平成元年若葉市訓令第二号", "平成十二年十二月一日厚生省告示第百二十号",
                      "昭和三十九年消防庁告示第七号"]
KIND_NOTES = [("告示", "平成十二年厚生省告示第百二十号"), ("府令", "金融商品取引業等に関する内閣府令（平成十九年内閣府令第五十二号）"),
              ("府令", "内閣府令（平成十九年内閣府令第五十二号）"), ("省令", "消防法施行規則（昭和三十六年自治省令第六号）"),
              ("基本指針", "空家等に関する施策を総合的かつ計画的に実施するための基本的な指針（平成二十七年総務省・国土交通省告示第一号）"),
              ("補助要綱", "若葉市空家等対策補助金交付要綱（令和四年若葉市告示第三十号）"), ("訓令", "平成元年若葉市訓令第二号")]
NOTE_TITLES = [("基本条例", "桜台市まちづくり条例（令和三年桜台市条例第三十五号）"),
               ("基本条例", "若葉市まちづくり条例（令和三年若葉市条例第三十五号）"),
               ("基本条例", "まちづくり条例（令和三年条例第三十五号）"),
               ("基本条例", "まちづくり条例（平成三十年桜台町条例第十二号）"),
               ("隣接市条例", "青葉市緑化条例（令和二年青葉市条例第十号）"),
               ("府法", "地方自治法（昭和二十二年法律第六十七号）")]
NOTE_SCOPES = [("第八条から第九条までにおいて同じ。", ["第八条", "第九条"], "第十条"),
               ("次条において同じ。", ["第八条"], "第九条"),
               ("次条及び第九条において同じ。", ["第八条", "第九条"], "第十条"),
               ("以下この条において同じ。", ["２"], "第八条")]
# A title that follows one of these is the end of a longer name.
NAME_BEFORE = re.compile("[\u3400-\u9fff\u30a0-\u30ffまちづくり]$")
ENDINGS = ["の規定による。", "の規定により、市長が定める。", "に規定する者をいう。", "の規定の例による。", "を準用する。"]

# Articles 1 to 6 with three paragraphs each and two items in the first, so
# that the text's own references of the paragraphs under test have targets.
CONTEXT = "".join(
    "第%s条　甲\n一　子\n二　丑\n２　乙\n３　丙\n" % n for n in ["一", "二", "三", "四", "五", "六"]
)
ARTICLES = ["一", "二", "三", "四", "五", "六"]
KANJI = ["〇", "一", "二", "三", "四", "五", "六", "七", "八", "九", "十"]
ZENKAKU = "０１２３４５６７８９"


def int_of(line):
    """The number of the article a line begins with (第八条　…), 7 for a line
    of the seventh article's paragraphs (２　…)."""
    m = re.match("第(十|[一二三四五六七八九])条　", line)
    if not m:
        return 7
    return KANJI.index(m.group(1))


def body(paragraph):
    """The paragraph without its label (第三条, ２, 一)."""
    cut = paragraph.find("　")
    return paragraph[cut + 1:] if 0 <= cut <= 12 else paragraph


def citing(paragraphs):
    return [p for p in paragraphs if REF.search(p)]


class Generator:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.sets = fixture_texts()
        self.pool = [body(p) for _, ps in self.sets for p in citing(ps)]

    def pick(self, seq):
        return self.rng.choice(seq)

    def article(self):
        return "第" + self.pick(ARTICLES) + "条"

    def own_list(self, n=None):
        n = n or self.rng.randint(2, 4)
        out = self.article()
        for _ in range(n - 1):
            out += self.pick(JOINERS) + self.article()
        return out

    # Each mutation changes a paragraph body and answers the new one, or None
    # when it does not apply.
    def recombine(self, text):
        if self.rng.random() < 0.5:
            other = self.pick(self.pool)
            a = [m.start() for m in re.finditer("、", text)]
            b = [m.start() for m in re.finditer("、", other)]
            if a and b:
                return text[: self.pick(a)] + other[self.pick(b):]
        refs = list(REF.finditer(text))
        if not refs:
            return None
        m = self.pick(refs)
        grow = "".join(self.pick(JOINERS) + self.article() for _ in range(self.rng.randint(1, 3)))
        return text[: m.end()] + grow + text[m.end():]

    def joiner(self, text):
        spots = list(JOINER_AT.finditer(text))
        if not spots:
            return None
        for m in sorted(self.rng.sample(spots, self.rng.randint(1, len(spots))), key=lambda m: -m.start()):
            word = self.pick(JOINERS + ["から"])
            tail = text[m.end():]
            if word == "から":
                r = REF.match(tail)
                if not r:
                    continue
                text = text[: m.start()] + "から" + tail[: r.end()] + "まで" + tail[r.end():]
            else:
                text = text[: m.start()] + word + tail
        return text

    def part(self, text):
        refs = [m for m in REF.finditer(text) if JOINER_AT.match(text, m.end()) or self.rng.random() < 0.3]
        if not refs:
            return None
        m = self.pick(refs)
        word = "各号列記以外の部分" if m.group().endswith("項") and self.rng.random() < 0.3 else self.pick(PARTS)
        rest = text[m.end():]
        if not JOINER_AT.match(text, m.end()):
            rest = self.pick(JOINERS) + self.article() + rest
        return text[: m.end()] + word + rest

    def names_in(self, text):
        """The titles in the text that stand as names of their own (not
        already in brackets, not the end of a longer name, not followed by
        施行令 or 施行規則)."""
        return [(m.start(), m.end(), n) for n in KNOWN + UNKNOWN for m in re.finditer(re.escape(n), text)
                if not NAME_BEFORE.search(text[: m.start()]) and not text[m.end():].startswith("施行")]

    def bracket(self, text):
        names = self.names_in(text)
        if not names:
            return None
        start, end, _ = self.pick(names)
        left, right = self.pick([("『", "』"), ("「", "」")])
        after = text[end:]
        if after.startswith("第") and self.rng.random() < 0.4:
            after = "の" + after
        return text[:start] + left + text[start:end] + right + after

    def law_number(self, text):
        names = [n for n in self.names_in(text) if not re.match("[』」]?[（(]", text[n[1]:])]
        if not names:
            return None
        start, end, name = self.pick(names)
        if text[end: end + 1] in ("』", "」"):
            end += 1
        number = OWN_NUMBERS.get(name) if self.rng.random() < 0.4 else None
        kind = "条例" if name.endswith("条例") else "法"
        return text[:end] + (number or self.pick(OTHER_NUMBERS[kind])) + text[end:]

    def mutate(self, text, kind):
        return getattr(self, kind.replace("-", "_"))(text)

    def single(self, kind):
        """One paragraph under test after the context articles."""
        for _ in range(50):
            text = self.pick(self.pool)
            changed = self.mutate(text, kind)
            if changed is None or changed == text:
                continue
            if self.rng.random() < 0.3:
                again = self.joiner(changed)
                changed = again or changed
            place = self.pick(["第七条　", "第七条　甲\n２　"])
            return CONTEXT + place + changed
        return None

    def abbreviation(self):
        definition, short = self.pick(ABBREVIATIONS)
        first = "第七条　" + definition + self.pick(ENDINGS) + "\n"
        middle = "２　前項の規定による。\n" if self.rng.random() < 0.5 else ""
        label = "３　" if middle else "２　"
        items = short + self.own_list() + self.pick(ENDINGS)
        if self.rng.random() < 0.4:
            items = self.part(items) or items
        tail = "\n第八条　前条第一項の規定による。" if self.rng.random() < 0.3 else ""
        return CONTEXT + first + middle + label + items + tail

    def amendment(self):
        amended = self.pick(AMENDED)
        lines = [self.pick(["第七条　", "第七条　甲\n２　"]) + amended + "の一部を次のように改正する。"]
        for _ in range(self.rng.randint(1, 3)):
            lines.append(self.pick([
                self.article() + "中「市長」を「市長等」に改める。",
                self.article() + "第二項中「五年」を「七年」に改め、同条第三項を削る。",
                self.article() + "を削る。",
                "附則第二項中「第五条」を「第五条の二」に改める。",
            ]))
        if self.rng.random() < 0.5:
            n = self.pick(ARTICLES)
            if self.rng.random() < 0.5:
                lines.append("第%s条を次のように改める。" % n)
                label = "第%s条" % n
            else:
                lines.append("第%s条の次に次の一条を加える。" % n)
                label = "第%s条の二" % n
            lines.append(label + "　給水を受けようとする者は、%sの規定により申し込まなければならない。" % self.own_list(2))
            lines.append("２　前項の申込みは、" + self.article() + "に定める様式による。")
        next_article = self.pick(["第八条", "第十二条"])
        lines.append(next_article + "　市長は、" + self.own_list(2) + "の規定により報告する。")
        lines.append("２　" + self.pick(["前項の報告は、公表する。", "前項及び前条の規定による。", "前条第一項の規定による。"]))
        if self.rng.random() < 0.4:
            lines.append("３　前二項の規定は、" + self.own_list(2) + "について準用する。")
        return CONTEXT + "\n".join(lines)

    def document(self):
        law, paragraphs = self.pick([s for s in self.sets if len(s[1]) >= 10])
        paragraphs = list(paragraphs)
        spots = [i for i, p in enumerate(paragraphs) if REF.search(p)]
        for i in self.rng.sample(spots, min(len(spots), self.rng.randint(1, 4))):
            label = paragraphs[i][: len(paragraphs[i]) - len(body(paragraphs[i]))]
            kind = self.pick(["recombine", "joiner", "part", "bracket", "law-number"])
            changed = self.mutate(body(paragraphs[i]), kind)
            if changed:
                paragraphs[i] = label + changed
        return law, "\n".join(paragraphs)

    # The classes written in drafters' forms. Each answers (law code of the
    # text, text).

    def drafted_list(self, n=None):
        """Articles in ascending order, listed as drafters list them
        (第二条, 第二条及び第四条, 第一条、第三条又は第五条, 第一条及び第二条並びに
        第四条)."""
        n = n or self.rng.randint(1, 3)
        names = ["第%s条" % ARTICLES[i] for i in sorted(self.rng.sample(range(len(ARTICLES)), n))]
        if n == 1:
            return names[0]
        if n == 2:
            return names[0] + self.pick(["及び", "又は", "、"]) + names[1]
        return self.pick([names[0] + "、" + names[1] + self.pick(["及び", "又は"]) + names[2],
                          names[0] + "及び" + names[1] + "並びに" + names[2],
                          names[0] + "若しくは" + names[1] + "又は" + names[2]])

    def text_law(self):
        return RULES_LAW if self.rng.random() < 0.6 else OWN_LAW

    def ending(self):
        return self.pick(ENDINGS)

    def defining_note(self):
        kind = self.pick(["known", "known", "unknown", "unknown", "term"])
        lasting = self.rng.random() < 0.7
        same = "以下同じ。" if lasting else ""
        tail = ""
        if kind == "term":
            term, cited = self.pick(TERM_NOTES)
            first = "第七条　%s（%sに規定する%sをいう。%s）の%s" % (term, cited, term, same, self.pick(
                ["定員は、%sの規定により定める。" % self.drafted_list(), "数は、%sに定めるとおりとする。" % self.drafted_list(),
                 "選任については、%sの規定を準用する。" % self.drafted_list()]))
        else:
            short, name, number = self.pick(KNOWN_NOTES if kind == "known" else UNKNOWN_NOTES)
            if self.rng.random() < 0.3:
                number = ""
            first = "第七条　%s（%s%sをいう。%s）%s%s" % (short, name, number, same, self.drafted_list(), self.ending())
            if self.rng.random() < 0.7:
                tail = "\n２　%s%s%s" % (short, self.drafted_list(), self.ending())
            if self.rng.random() < 0.4:
                tail += "\n第八条　前条第一項及び%s%sの規定による。" % (short, self.drafted_list(2))
        return self.text_law(), CONTEXT + first + tail

    def own_number(self):
        title, numbers = self.pick(list(NUMBER_FORMS.items()))
        kind, number = self.pick(numbers)
        # The issuer's name before the title too, as drafters write it
        # (若葉市まちづくり条例（令和三年若葉市条例第三十五号）).
        body = re.search("年(?:[^年]+?日)?(.+?)条例", number)
        lead = body.group(1) if body and self.rng.random() < 0.4 else ""
        note = ""
        short = ""
        if self.rng.random() < 0.3 and number.endswith("号）"):
            short = "条例" if title.endswith("条例") else "法"
            note = "。以下「%s」という。" % short
            number = number[:-1] + note + "）"
        same = "同条例" if title.endswith("条例") else "同法"
        first = "第七条　%s%s%s%s%s" % (lead, title, number, self.drafted_list(), self.ending())
        second = "\n２　%s%s%s" % (same, self.drafted_list(2), self.ending())
        if short:
            second += "\n３　%s%s%s" % (short, self.drafted_list(), self.ending())
        return self.text_law(), CONTEXT + first + second

    def part_range(self):
        prefix = self.pick(["", "", "地方自治法", "『地方自治法』", "水道法", "緑化条例"])
        a = self.rng.randint(1, 4)
        b = self.rng.randint(a + 1, 6)
        part = self.pick(PARTS + ["各号列記以外の部分"])
        item = "第%s条" % ARTICLES[a - 1] + self.pick(["第一項", "第二項", ""] if part != "各号列記以外の部分" else ["第一項"])
        word = self.pick(["から", "ないし", "乃至"])
        to = self.pick(["第%s条" % ARTICLES[b - 1], "第三項"] if item.endswith("第一項") else ["第%s条" % ARTICLES[b - 1]])
        text = prefix + item + part + word + to + ("まで" if word == "から" else "")
        if self.rng.random() < 0.4:
            text += self.pick(JOINERS[:5]) + self.article()
        after = ""
        if self.rng.random() < 0.4:
            after = "ただし、%sの規定は、この限りでない。" % self.drafted_list(1)
        return self.text_law(), CONTEXT + self.pick(["第七条　", "第七条　甲\n２　"]) + text + self.ending() + after

    def part_span(self):
        prefix = self.pick(["", "", "地方自治法", "水道法", "前条"])
        head = "第%s条第二項" % self.pick(ARTICLES[:5]) if prefix != "前条" else "第二項"
        if prefix == "前条":
            head, prefix = "前条第二項", ""
        part = self.pick(["各号列記以外の部分", "各号列記以外の部分", "ただし書", "本文", "前段", "後段"])
        joiner = self.pick(["及び", "、", "並びに", "又は"])
        same = self.pick(["同条第三項", "同項第一号", "同条第一項第二号", "同条"])
        text = prefix + head + part + joiner + same
        tail = self.pick(["", "の規定による。第%s条の規定は、適用しない。" % self.pick(ARTICLES)])
        return self.text_law(), CONTEXT + self.pick(["第七条　", "第七条　甲\n２　"]) + text + (tail or self.ending())

    def amending_title(self):
        name = self.pick(["地方自治法", "地方自治法", "まちづくり条例", "緑化条例", "水道法"])
        kind = "法律" if name.endswith("法") else "条例"
        number = self.pick(["（令和五年%s第十九号）" % kind, "（令和四年%s第七号）" % kind, ""])
        title = self.pick([
            "%sの一部を改正する%s%s附則第二条" % (name, kind, number),
            "%sの一部を改正する%s%s附則第二条及び第三条" % (name, kind, number),
            "%sの一部を改正する%s" % (name, kind),
            "%s等の一部を改正する%s%s附則第三条第一項" % (name, kind, number),
            "%s施行令第%s条" % (name, self.pick(ARTICLES)),
            "%s施行規則（平成十二年規則第四号）第%s条" % (name, self.pick(ARTICLES)),
            "%sの特例に関する条例第%s条" % (name, self.pick(ARTICLES)),
        ])
        text = "第七条　%sの規定により、%s%s" % (title, self.drafted_list(), self.ending())
        if self.rng.random() < 0.4:
            text += "\n２　前項の規定にかかわらず、%s第%s条の規定による。" % (name, self.pick(ARTICLES))
        return self.text_law(), CONTEXT + text

    def annex_after_amendment(self):
        amended = self.pick(["地方自治法", "若葉市手数料条例（平成十二年若葉市条例第三号）", "緑化条例",
                             "若葉市消防水利規則（昭和五十五年若葉市規則第十二号）"])
        cites = "第七条　手数料の額は、別表第一に定めるとおりとする。\n２　前項の手数料は、%s及び別表第二の区分による。" % (
            self.drafted_list(2))
        given = self.pick([("別表", "別表（第三条関係）"), ("別表第二", "別表第二（第四条関係）"),
                           ("別表第一", "別表第一（第五条関係）")])
        lines = []
        supplementary = self.rng.random() < 0.4
        if supplementary:
            lines += ["附　則", "１　この規則は、令和七年四月一日から施行する。",
                      "２　%sの一部を次のように改正する。" % amended]
        else:
            lines.append("第八条　%sの一部を次のように改正する。" % amended)
        if self.rng.random() < 0.5:
            lines.append("%s第二項中「市長」を「市長等」に改める。" % self.article())
        lines += ["%sを次のように改める。" % given[0], given[1]]
        lines += self.pick([["区分　金額"], ["区分　金額", "%sに規定する手数料　五千円" % self.article()],
                            ["区分　設置の基準", "消火栓　一以上", "防火水槽　二以上"],
                            ["区分　金額", "一件につき　三百円", "備考　%sの規定による減額" % self.article()]])
        if self.rng.random() < 0.5:
            lines.append("%s中「甲」を「乙」に改める。" % self.pick(["第十二条", "附則第二項", "第三条第一項"]))
        own = [("別表第一", "別表第一（第七条関係）"), ("別表第二", "別表第二（第七条関係）")]
        if self.rng.random() < 0.3:
            own = own[:1]
        for _, heading in own:
            lines += [heading, "区分　第七条に規定する額", "%sに規定する者　%sの規定による額" % (self.article(), self.drafted_list(2))]
        return self.text_law(), CONTEXT + cites + "\n" + "\n".join(lines)

    def own_after(self):
        """A sentence of the text's own references after a citation ends."""
        return self.pick(["", "ただし、%sの規定は、この限りでない。" % self.drafted_list(1),
                          "この場合において、%s及び前条の規定を準用する。" % self.drafted_list(1)])

    def place(self):
        return self.pick(["第七条　", "第七条　甲\n２　"])

    def instrument_kind(self):
        kind = self.pick(KINDS)
        name = self.pick([kind, kind, self.pick(NAMED_KINDS)])
        if self.rng.random() < 0.2:
            name = "「%s」" % name
        text = self.place() + name + self.drafted_list() + self.ending() + self.own_after()
        if self.rng.random() < 0.5:
            same = "同" + name.strip("「」")[-2:]
            text += "\n%s%s%s%s" % (self.pick(["２　", "第八条　"]), self.pick([same, name.strip("「」")]),
                                     self.drafted_list(), self.ending())
        return self.text_law(), CONTEXT + text

    def instrument_number(self):
        number = self.pick(INSTRUMENT_NUMBERS)
        if self.rng.random() < 0.4:
            name = self.pick(NAMED_KINDS)
            cited = "%s（%s%s）" % (name, number, self.pick(["", "。以下「%s」という。" % name[-2:]]))
        else:
            cited = number
        text = self.place() + cited + self.drafted_list() + self.ending() + self.own_after()
        return self.text_law(), CONTEXT + text

    def kind_note(self):
        word, instrument = self.pick(KIND_NOTES)
        same = self.pick(["以下同じ。", "以下同じ。", "", "以下この条において同じ。"])
        place = self.place()
        text = place + "%s（%sをいう。%s）%s%s%s" % (word, instrument, same, self.drafted_list(), self.ending(),
                                                  self.own_after())
        if self.rng.random() < 0.7:
            text += "\n%s　%s%s%s" % ("３" if "２" in place else "２", self.pick([word, "同" + word[-2:]]),
                                      self.drafted_list(), self.ending())
        if self.rng.random() < 0.4:
            text += "\n第八条　%s%s及び前条第一項の規定による。" % (word, self.drafted_list(1))
        return self.text_law(), CONTEXT + text

    def note_title(self):
        word, title = self.pick(NOTE_TITLES)
        same = self.pick(["以下同じ。", "以下同じ。", ""])
        text = "第七条　%s（%sをいう。%s）%s%s%s" % (word, title, same, self.drafted_list(), self.ending(), self.own_after())
        if self.rng.random() < 0.7:
            text += "\n２　%s%s%s" % (word, self.drafted_list(), self.ending())
        return self.text_law(), CONTEXT + text

    def note_scope(self):
        word, title = self.pick([("基本条例", "まちづくり条例"), ("府法", "地方自治法"), ("隣接市条例", "緑化条例"),
                                 ("令", "消防法施行令"), ("基本条例", "まちづくり条例（令和三年条例第三十五号）")])
        scope, inside, outside = self.pick(NOTE_SCOPES)
        lines = ["第七条　%s（%sをいう。%s）%s%s" % (word, title, scope, self.drafted_list(), self.ending())]
        for label in inside + ([outside] if self.rng.random() < 0.6 else []):
            if label == "２":
                lines.append("２　%s%s%s" % (word, self.drafted_list(), self.ending()))
                continue
            while int_of(lines[-1]) + 1 < int_of(label + "　"):  # the articles between, in order
                lines.append("第%s条　甲" % KANJI[int_of(lines[-1]) + 1])
            lines.append("%s　%s%s%s" % (label, word, self.drafted_list(), self.ending()))
        return self.text_law(), CONTEXT + "\n".join(lines)

    def law_note_article(self):
        name = self.pick(["消防法", "水道法", "建築基準法", "地方自治法", "緑化条例", "若葉市手数料条例"])
        note = self.pick(["第二条に規定するものをいう。", "第二条第一項に規定する施設に係る部分に限る。",
                          "第三条に規定する者に係るものに限る。以下この条において同じ。", "第五条を除く。"])
        text = self.place() + "%s（%s）%s%s%s" % (name, note, self.drafted_list(), self.ending(), self.own_after())
        return self.text_law(), CONTEXT + text

    def supplementary(self):
        lines = ["附　則", "１　この規則は、令和七年四月一日から施行する。"]
        for n in range(2, 2 + self.rng.randint(1, 3)):
            lines.append(self.pick([
                "%s　%s%sの規定による。" % (ZENKAKU[n], self.pick(["地方自治法（昭和二十二年法律第六十七号）",
                                                                   "まちづくり条例（令和三年条例第三十五号）",
                                                                   "緑化条例（令和二年青葉市条例第十号）", "地方自治法",
                                                                   "まちづくり条例", "自治法"]), self.drafted_list()),
                "%s　%sの一部を次のように改正する。" % (ZENKAKU[n], self.pick(["まちづくり条例（令和三年条例第三十五号）",
                                                                           "地方自治法", "若葉市手数料条例（平成十二年若葉市条例第五号）"])),
                "%s　この規則の施行の際現に%sの規定によりされている届出は、%sの規定によりされたものとみなす。" % (
                    ZENKAKU[n], self.pick(["まちづくり条例第五条第一項", "旧景観条例第三条", "地方自治法第二百四十四条の二第三項"]),
                    self.drafted_list(1)),
            ]))
            if lines[-1].endswith("改正する。"):
                lines.append("%s中「甲」を「乙」に改める。" % self.article())
        return self.text_law(), CONTEXT + "第七条　%s%s\n" % (self.drafted_list(), self.ending()) + "\n".join(lines)

    def inputs(self, count):
        kinds = ["recombine", "joiner", "part", "bracket", "law-number", "abbreviation", "amendment", "document",
                 "defining-note", "own-number", "part-range", "part-span", "amending-title", "annex-after-amendment",
                 "instrument-kind", "instrument-number", "kind-note", "note-title", "note-scope", "law-note-article",
                 "supplementary"]
        out = []
        while len(out) < count:
            kind = kinds[len(out) % len(kinds)]
            law = OWN_LAW
            if kind == "abbreviation":
                text = self.abbreviation()
            elif kind == "amendment":
                text = self.amendment()
            elif kind == "document":
                law, text = self.document()
            elif kind in DRAFTED:
                law, text = getattr(self, kind.replace("-", "_"))()
            else:
                text = self.single(kind)
            if text is None:
                continue
            out.append({"id": len(out), "class": kind, "houCd": law, "text": text})
        return out


# --- servers ----------------------------------------------------------------


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, binary, config_path, name):
        self.dir = tempfile.mkdtemp(prefix="nima-diff-%s-" % name)
        self.binary = os.path.join(self.dir, "nima-server")
        shutil.copy2(binary, self.binary)
        shutil.copy(config_path, os.path.join(self.dir, "trk_config.json"))
        self.port = free_port()
        env = {k: v for k, v in os.environ.items()
               if k != "NIMA_SERVER_LOG" and not k.startswith(("SENTRY_", "OTEL_"))}
        env["OTEL_EXPORTER_OTLP_ENDPOINT"] = "http://127.0.0.1:9"
        self.stderr = open(os.path.join(self.dir, "stderr.log"), "wb")
        self.proc = subprocess.Popen([self.binary, str(self.port), "--enable-tarn"], stdout=subprocess.PIPE,
                                     stderr=self.stderr, env=env, cwd=self.dir)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("NIMA_SERVER_NONCE="):
            raise RuntimeError("%s printed no nonce: %r" % (binary, line))
        self.nonce = line.strip().split("=", 1)[1]
        deadline = time.time() + 60
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        self.local = threading.local()

    def post(self, body):
        for attempt in range(3):
            conn = getattr(self.local, "conn", None)
            if conn is None:
                conn = self.local.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
            try:
                conn.request("POST", "/tarn/parse", body=body, headers={
                    "Authorization": "Bearer " + self.nonce, "Content-Type": "application/json"})
                r = conn.getresponse()
                return r.status, r.read()
            except (http.client.HTTPException, OSError):
                conn.close()
                self.local.conn = None
                if attempt == 2:
                    raise

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)


# --- comparison -------------------------------------------------------------

FIELDS = ["link_type", "jtt_cd", "hou_cd", "hou_sbt_name", "hou_name", "poskey_from", "poskey_to", "delete_flg",
          "futekikaku", "hyo_keisyo", "index", "keisyo_link_index", "inyou_sys_kbn", "error_info"]


def paragraphs_of(reply):
    try:
        j = json.loads(reply)
        return j["result"][0]["paragraphs"]
    except (ValueError, KeyError, IndexError, TypeError):
        return None


def short_key(key):
    return key.replace("h:hL30:::2:", "").replace(".0.0-0-0-0-0", "") if isinstance(key, str) else key


def describe(text, link):
    span = text[link["offset"]: link["offset"] + link["length"]]
    return '"%s" %s %s' % (span, link.get("hou_cd", "") or "-", short_key(link.get("poskey_from", "")))


def without(paragraphs, ignored):
    """The paragraphs with the ignored link fields left out."""
    if not ignored:
        return paragraphs
    for p in paragraphs:
        for l in p.get("Text", {}).get("link_info_list", []):
            for f in ignored:
                l.pop(f, None)
    return paragraphs


def diff_reply(old, new, ignored=()):
    """The lines of a diff of two replies; empty when their links agree."""
    po, pn = paragraphs_of(old), paragraphs_of(new)
    if po is None or pn is None:
        return ["  reply: %s | %s" % (old[:120], new[:120])]
    po, pn = without(po, ignored), without(pn, ignored)
    lines = []
    for i in range(max(len(po), len(pn))):
        a = po[i].get("Text") if i < len(po) else None
        b = pn[i].get("Text") if i < len(pn) else None
        if a == b:
            continue
        if a is None or b is None:
            lines.append("  paragraph %d only in %s" % (i, "NEW" if a is None else "OLD"))
            continue
        text = b["text"]
        la = {(l["offset"], l["length"]): l for l in a["link_info_list"]}
        lb = {(l["offset"], l["length"]): l for l in b["link_info_list"]}
        out = []
        for k in sorted(set(la) | set(lb)):
            x, y = la.get(k), lb.get(k)
            if x is None:
                out.append("    + %s %s" % (describe(text, y), y["link_type"]))
            elif y is None:
                out.append("    - %s %s" % (describe(text, x), x["link_type"]))
            elif x != y:
                changed = ["%s: %s -> %s" % (f, short_key(x.get(f)), short_key(y.get(f))) for f in FIELDS
                           if x.get(f) != y.get(f)]
                if x.get("comp_token_list") != y.get("comp_token_list"):
                    changed.append("comp_token_list")
                if not changed:
                    continue
                out.append("    ~ %s; %s" % (describe(text, y), "; ".join(changed)))
        if a.get("poskey") != b.get("poskey"):
            out.append("    poskey: %s -> %s" % (a.get("poskey"), b.get("poskey")))
        if out or a.get("poskey") != b.get("poskey") or a.get("text") != b.get("text"):
            lines.append("  [%d] %s" % (i, text if len(text) <= 110 else text[:107] + "…"))
            lines.extend(out or ["    (other fields)"])
    return lines


def link_changes(lines):
    return sum(1 for l in lines if l.startswith(("    +", "    -", "    ~")))


def change_kinds(lines, tally):
    """Counts the links added, removed and changed (by field) in a diff."""
    for l in lines:
        if l.startswith("    +"):
            tally["added"] += 1
        elif l.startswith("    -"):
            tally["removed"] += 1
        elif l.startswith("    ~"):
            for part in l.split("; ")[1:]:
                tally[part.split(":")[0]] += 1


# --- main -------------------------------------------------------------------


def gzipped_for_writing(path):
    """A gzip text file whose bytes depend on its content alone (no time or
    name in its header), so that a saved inputs file is the same on every
    run of a seed."""
    import io
    raw = open(path, "wb")
    return io.TextIOWrapper(gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0), encoding="utf-8")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--seed", type=int, default=79)
    ap.add_argument("--count", type=int, default=2000)
    ap.add_argument("--save-inputs")
    ap.add_argument("--inputs")
    ap.add_argument("--config-tool", default=os.path.join(ROOT, "build/tests/law-links/law_links_test_config"))
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--show", type=int, default=0, help="diffs printed per class (0: all)")
    ap.add_argument("--ignore", action="append", default=[], metavar="FIELD",
                    help="a link field left out of the comparison (e.g. comp_token_list); repeatable")
    args = ap.parse_args()

    def opened(path, mode):
        if not path.endswith(".gz"):
            return open(path, mode, encoding="utf-8")
        if mode == "w":
            return gzipped_for_writing(path)
        return gzip.open(path, "rt", encoding="utf-8")

    if args.inputs:
        with opened(args.inputs, "r") as f:
            inputs = [json.loads(line) for line in f if line.strip()]
    else:
        inputs = Generator(args.seed).inputs(args.count)
    if args.save_inputs:
        with opened(args.save_inputs, "w") as f:
            for i in inputs:
                f.write(json.dumps(i, ensure_ascii=False) + "\n")

    work = tempfile.mkdtemp(prefix="nima-diff-")
    configs = OrderedDict([("full", os.path.join(work, "full.json")), ("and-or", os.path.join(work, "and-or.json"))])
    try:
        subprocess.run([args.config_tool, configs["full"]], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([args.config_tool, "--and-or-only", configs["and-or"]], check=True, stdout=subprocess.DEVNULL)
    except (OSError, subprocess.CalledProcessError) as e:
        print("cannot write the configurations with %s: %s" % (args.config_tool, e), file=sys.stderr)
        return 2

    servers = {}
    try:
        for cname, cpath in configs.items():
            servers[cname] = (Server(args.old, cpath, "old-" + cname), Server(args.new, cpath, "new-" + cname))

        def run(job):
            cname, item = job
            body = json.dumps({"parseText": item["text"], "jkgStyle": "", "naiyoGzYmd": DATE, "houCd": item["houCd"]},
                              ensure_ascii=False).encode()
            old, new = servers[cname]
            so, ro = old.post(body)
            sn, rn = new.post(body)
            with lock:
                po = paragraphs_of(ro.decode("utf-8", "replace")) if so == 200 else None
                if po is None:
                    seen["failed"] += 1
                else:
                    seen["links"] += sum(len(p.get("Text", {}).get("link_info_list", [])) for p in po)
            if so == sn and ro == rn:
                return cname, item, None
            lines = [] if so == sn else ["  status %d -> %d" % (so, sn)]
            lines += diff_reply(ro.decode("utf-8", "replace"), rn.decode("utf-8", "replace"), args.ignore)
            if not lines and args.ignore:
                return cname, item, None
            return cname, item, lines or ["  (bytes differ, links agree)"]

        lock = threading.Lock()
        seen = {"links": 0, "failed": 0}
        jobs = [(c, i) for i in inputs for c in configs]
        started = time.time()
        with ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = list(pool.map(run, jobs))
        elapsed = time.time() - started
    finally:
        for pair in servers.values():
            for s in pair:
                s.stop()
        shutil.rmtree(work, ignore_errors=True)

    classes = OrderedDict()
    for _, item, _ in results:
        classes.setdefault(item["class"], {"requests": 0, "differ": 0, "links": 0, "shown": [],
                                           "kinds": defaultdict(int)})
    for cname, item, lines in results:
        c = classes[item["class"]]
        c["requests"] += 1
        if lines:
            c["differ"] += 1
            c["links"] += link_changes(lines)
            change_kinds(lines, c["kinds"])
            c["shown"].append((cname, item, lines))
    total_differ = 0
    for name, c in classes.items():
        if not c["shown"]:
            continue
        print("== %s: %d of %d requests differ, %d links changed" % (name, c["differ"], c["requests"], c["links"]))
        for cname, item, lines in c["shown"][: args.show or None]:
            print("input %d (%s, houCd %s)" % (item["id"], cname, item["houCd"]))
            print("\n".join(lines))
        total_differ += c["differ"]
    print("\nsummary: %d inputs, %d requests to each binary on %d configurations in %.1f s" %
          (len(inputs), len(results), len(configs), elapsed))
    for name, c in classes.items():
        kinds = ", ".join("%s %d" % kv for kv in sorted(c["kinds"].items(), key=lambda kv: -kv[1]))
        print("  %-22s %5d requests, %4d differ, %4d links changed%s" % (name, c["requests"], c["differ"], c["links"],
                                                                       " (" + kinds + ")" if kinds else ""))
    print("  %-22s %5d requests, %4d differ" % ("all", len(results), total_differ))
    print("OLD's replies: %d links, %d not a parse result" % (seen["links"], seen["failed"]))
    if seen["failed"]:
        return 2
    return 1 if total_differ else 0


if __name__ == "__main__":
    sys.exit(main())
