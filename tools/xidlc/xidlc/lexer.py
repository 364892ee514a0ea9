"""Tokens of the description language: names (with "::"), numbers, strings and punctuation."""
import re

from .diag import Where

PUNCTUATION = set("{}()<>,;=&~:")

_TOKEN = re.compile(
    r"""
    (?P<space>[ \t\r]+)
  | (?P<newline>\n)
  | (?P<comment>(?://|\#)[^\n]*)
  | (?P<number>-?0[xX][0-9A-Fa-f]+|-?[0-9]+(?:\.[0-9]+)?)
  | (?P<name>[A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*)
  | (?P<string>"(?:[^"\\\n]|\\.)*")
  | (?P<punct>[{}()<>,;=&~:])
    """,
    re.VERBOSE,
)

_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\", "0": "\0"}


class Token:
    __slots__ = ("kind", "text", "value", "where")

    def __init__(self, kind, text, value, where):
        self.kind = kind  # "name", "number", "string", "punct" or "end"
        self.text = text
        self.value = value
        self.where = where

    def __repr__(self):
        return f"{self.kind}:{self.text!r}@{self.where}"


def _unescape(body, where):
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        e = body[i + 1]
        if e in _ESCAPES:
            out.append(_ESCAPES[e])
            i += 2
        elif e == "u" and re.fullmatch(r"[0-9A-Fa-f]{4}", body[i + 2:i + 6]):
            out.append(chr(int(body[i + 2:i + 6], 16)))
            i += 6
        else:
            raise where.error(f"unknown escape \\{e} in string")
    return "".join(out)


def tokenize(text, path):
    tokens = []
    line = 1
    pos = 0
    while pos < len(text):
        m = _TOKEN.match(text, pos)
        if not m:
            raise Where(path, line).error(f"unexpected character {text[pos]!r}")
        kind = m.lastgroup
        lexeme = m.group()
        where = Where(path, line)
        if kind == "newline":
            line += 1
        elif kind == "number":
            value = float(lexeme) if "." in lexeme else int(lexeme, 0)
            tokens.append(Token("number", lexeme, value, where))
        elif kind == "string":
            tokens.append(Token("string", lexeme, _unescape(lexeme[1:-1], where), where))
        elif kind in ("name", "punct"):
            tokens.append(Token(kind, lexeme, lexeme, where))
        pos = m.end()
    tokens.append(Token("end", "", None, Where(path, line)))
    return tokens
