#!/usr/bin/env python3
"""Checks of the table generator on tiny grammars: grammars the table format
cannot hold are refused with a message naming the cause, and shift/reduce
conflicts are resolved by shift and reported."""

import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = None

HEAD = """%name Tiny
%start <s>
%terminals
0 <empty>
1 <eof>
2 a
3 b
4 c
%nonterminals
"""


class LalrGenTest(unittest.TestCase):
    def run_generator(self, text):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "tiny.grammar")
            with open(path, "w") as f:
                f.write(text)
            run = subprocess.run(
                [sys.executable, GENERATOR, path,
                 "--source", os.path.join(d, "t.cpp"),
                 "--header", os.path.join(d, "t.h"),
                 "--header-include", "t.h",
                 "--report", os.path.join(d, "r.txt")],
                capture_output=True, text=True)
            out = {}
            for name in ("t.cpp", "r.txt"):
                p = os.path.join(d, name)
                if os.path.exists(p):
                    with open(p) as f:
                        out[name] = f.read()
            return run.returncode, run.stderr, out

    def test_refused_grammars(self):
        cases = [
            ("reduce/reduce",
             "<s>\n<x>\n<y>\n%productions\n1 (1): <s> ::= <x> c\n"
             "2 (2): <s> ::= <y> c\n3 (3): <x> ::= a\n4 (4): <y> ::= a\n",
             "reduce/reduce conflict on c between productions 3, 4"),
            ("two reductions, disjoint lookaheads",
             "<s>\n<x>\n<y>\n%productions\n1 (1): <s> ::= <x> b\n"
             "2 (2): <s> ::= <y> c\n3 (3): <x> ::= a\n4 (4): <y> ::= a\n",
             "two reductions in one state, which the tables cannot hold"),
            ("empty right side",
             "<s>\n%productions\n1 (1): <s> ::=\n",
             "production 1 has an empty right side"),
            ("unknown symbol",
             "<s>\n%productions\n1 (1): <s> ::= a <d>\n",
             "unknown symbol <d>"),
            ("terminal on the left",
             "<s>\n%productions\n1 (1): <s> ::= a\n2 (0): a ::= b\n",
             "left side a is a terminal"),
            ("nonterminal without production",
             "<s>\n<t>\n%productions\n1 (1): <s> ::= a\n",
             "nonterminal <t> has no production"),
            ("production twice",
             "<s>\n%productions\n1 (1): <s> ::= a\n1 (1): <s> ::= b\n",
             "production 1 defined twice"),
            ("malformed production",
             "<s>\n%productions\n1 <s> ::= a\n",
             "expected 'number (action): lhs ::= rhs'"),
            ("name too long",
             "<" + "n" * 39 + ">\n%productions\n1 (1): <s> ::= a\n",
             "longer than 40 characters"),
        ]
        for label, body, message in cases:
            with self.subTest(label):
                rc, err, _ = self.run_generator(HEAD + body)
                self.assertEqual(rc, 1, err)
                self.assertIn(message, err)

    def test_too_many_terminals(self):
        terms = "".join("%d t%d\n" % (i, i) for i in range(2, 257))
        text = HEAD.replace("2 a\n3 b\n4 c\n", terms) + \
            "<s>\n%productions\n1 (1): <s> ::= t2\n"
        rc, err, _ = self.run_generator(text)
        self.assertEqual(rc, 1)
        self.assertIn("257 terminals; lookahead sets hold 256", err)

    def test_shift_reduce_resolved_by_shift(self):
        # e ::= e b e | a: after "e b e" the b is shifted (right grouping),
        # the reduction keeps only <eof> in its lookahead set.
        text = HEAD + ("<s>\n<e>\n%productions\n1 (1): <s> ::= <e> <eof>\n"
                       "2 (2): <e> ::= <e> b <e>\n3 (3): <e> ::= a\n")
        rc, err, out = self.run_generator(text)
        self.assertEqual(rc, 0, err)
        self.assertEqual(out["r.txt"],
                         "Tiny: 1 shift/reduce conflicts, resolved by shift\n"
                         "reduce 2 <e> ::= <e> b <e> | shift b\n")
        # The set of the conflicting state holds <eof> only (bit 30 of word 0).
        self.assertIn("{{0x40000000u", out["t.cpp"])


if __name__ == "__main__":
    GENERATOR = sys.argv.pop(1)
    unittest.main()
