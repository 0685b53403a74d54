# SPDX-License-Identifier: MIT
"""The words of a text, as the read-back checks and the fidelity bench compare
them: casefolded Unicode words after NFC, each character of a script written
without spaces counted as a word (so that no segmenter decides a score), and
the bag-of-words F1 between two texts."""

import collections
import re
import unicodedata

# Thai, kana, CJK ideographs, Hangul: written without spaces between words.
NOSPACE = "\u0e00-\u0e7f\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uac00-\ud7af\uf900-\ufaff"
WORD = re.compile(r"[%s]|[^\W%s]+" % (NOSPACE, NOSPACE))


def words(text):
    return [w.casefold() for w in WORD.findall(unicodedata.normalize("NFC", text))]


def f1(candidate, reference):
    """Bag-of-words F1 of `candidate` against `reference`; 1 for two texts
    without words."""
    a, b = collections.Counter(words(candidate)), collections.Counter(words(reference))
    if not a and not b:
        return 1.0
    common = sum((a & b).values())
    if common == 0:
        return 0.0
    p, r = common / sum(a.values()), common / sum(b.values())
    return 2 * p * r / (p + r)
