#!/usr/bin/env python3
"""Builds LALR(1) parse tables for the Parser engine (base/parser.h).

Input: a grammar file (see pde.grammar) with the directives
  %name N              grammar name; the tables are emitted as
                       <lower-case N>_parser_tables
  %start <sym>         start symbol
  %accept-lookahead L  lookahead of the accepting item: "first" for
                       FIRST(start), or terminal names; empty by default
  %terminals           lines "number name [description]", numbered from 0
  %keywords            one terminal name a line, numbered on from the
                       terminals
  %nonterminals        one name a line, numbered on from the keywords
  %productions         lines "number (action): lhs ::= rhs ..."
Lines starting with '#' and blank lines are ignored.

Output: a C++ source and header holding one ParserTables record, and a
conflict report. The tables are compressed as the engine reads them:
  - a transition into a state that holds a single complete item becomes a
    shift-and-reduce entry naming that production (0 for the accepting item);
    such states are not emitted;
  - every other state holds at most one complete item; it becomes the state's
    default production, with its LALR(1) lookahead set (identical sets are
    shared, numbered in order of first use);
  - entries are ordered shift-and-reduce first, then shift/goto, each group by
    ascending symbol number;
  - states are numbered in breadth-first order of discovery, transitions
    taken by ascending symbol number, state 1 the start state.
Shift/reduce conflicts are resolved by shift (the engine looks at a state's
entries before its default reduction): the conflicting terminals are left out
of the lookahead set and reported. A state with two complete items
(reduce/reduce, or two reductions the format cannot hold) is an error.

Exit status: 0 on success, 1 on a grammar error, 2 when --check finds the
outputs differ from the files given.
"""

import argparse
import os
import sys

NAME_SIZE = 41          # symbol-name record: 40 characters and a zero
SET_WORDS = 8           # 32-bit words of a lookahead set
SET_BITS = 32 * SET_WORDS
MAX_U16 = 0xFFFF


class GrammarError(Exception):
    pass


class Grammar:
    def __init__(self):
        self.name = None
        self.start = None
        self.accept_lookahead = []      # names, or ["first"]
        self.symbols = []               # names by number
        self.descriptions = {}          # terminal number -> text
        self.number = {}                # name -> number
        self.last_terminal = -1
        self.productions = {}           # number -> (action, lhs, [rhs])


def parse_grammar(path):
    g = Grammar()
    section = None
    terminals_done = False
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")

    def add_symbol(name, where):
        if name in g.number:
            raise GrammarError("%s: symbol %s defined twice" % (where, name))
        if len(name.encode("utf-8")) > NAME_SIZE - 1:
            raise GrammarError("%s: symbol name %s longer than %d characters"
                               % (where, name, NAME_SIZE - 1))
        g.number[name] = len(g.symbols)
        g.symbols.append(name)

    for lineno, raw in enumerate(lines, 1):
        where = "%s:%d" % (path, lineno)
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("%"):
            word, _, rest = line.partition(" ")
            rest = rest.strip()
            if word == "%name":
                g.name = rest
            elif word == "%start":
                g.start = rest
            elif word == "%accept-lookahead":
                g.accept_lookahead = rest.split()
            elif word in ("%terminals", "%keywords", "%nonterminals",
                          "%productions"):
                section = word[1:]
                if section in ("nonterminals", "productions"):
                    if not terminals_done:
                        g.last_terminal = len(g.symbols) - 1
                        terminals_done = True
            else:
                raise GrammarError("%s: unknown directive %s" % (where, word))
            continue
        if section == "terminals":
            parts = line.split(None, 2)
            if len(parts) < 2 or not parts[0].isdigit():
                raise GrammarError("%s: expected 'number name'" % where)
            if int(parts[0]) != len(g.symbols):
                raise GrammarError("%s: terminal %s should be number %d"
                                   % (where, parts[0], len(g.symbols)))
            add_symbol(parts[1], where)
            if len(parts) > 2:
                g.descriptions[int(parts[0])] = parts[2]
        elif section in ("keywords", "nonterminals"):
            if len(line.split()) != 1:
                raise GrammarError("%s: one symbol name a line" % where)
            add_symbol(line, where)
        elif section == "productions":
            head, sep, rhs = line.partition("::=")
            left = head.split()
            if (not sep or len(left) != 3 or not left[0].isdigit()
                    or not (left[1].startswith("(") and left[1].endswith("):"))
                    or not left[1][1:-2].isdigit()):
                raise GrammarError(
                    "%s: expected 'number (action): lhs ::= rhs'" % where)
            number, action = int(left[0]), int(left[1][1:-2])
            lhs = left[2]
            rhs = rhs.split()
            if number < 1 or number > MAX_U16 or action > MAX_U16:
                raise GrammarError("%s: number out of range" % where)
            if number in g.productions:
                raise GrammarError("%s: production %d defined twice"
                                   % (where, number))
            if not rhs:
                raise GrammarError("%s: production %d has an empty right side,"
                                   " which the tables cannot hold"
                                   % (where, number))
            for name in [lhs] + rhs:
                if name not in g.number:
                    raise GrammarError("%s: unknown symbol %s" % (where, name))
            if g.number[lhs] <= g.last_terminal:
                raise GrammarError("%s: left side %s is a terminal"
                                   % (where, lhs))
            g.productions[number] = (action, g.number[lhs],
                                     [g.number[s] for s in rhs])
        else:
            raise GrammarError("%s: text outside a section" % where)

    if g.name is None or g.start is None:
        raise GrammarError("%s: %%name and %%start are required" % path)
    if g.start not in g.number or g.number[g.start] <= g.last_terminal:
        raise GrammarError("%s: start symbol %s is no nonterminal"
                           % (path, g.start))
    if g.last_terminal < 1:
        raise GrammarError("%s: symbols 0 (empty) and 1 (end of input) are"
                           " required" % path)
    if g.last_terminal >= SET_BITS:
        raise GrammarError("%s: %d terminals; lookahead sets hold %d"
                           % (path, g.last_terminal + 1, SET_BITS))
    if not g.productions:
        raise GrammarError("%s: no productions" % path)
    for nt in range(g.last_terminal + 1, len(g.symbols)):
        if not any(p[1] == nt for p in g.productions.values()):
            raise GrammarError("%s: nonterminal %s has no production"
                               % (path, g.symbols[nt]))
    return g


class Tables:
    """The LR(0) automaton with LALR(1) lookaheads, compressed."""

    def __init__(self, g):
        self.g = g
        self.conflicts = []     # (state, production, [terminals])
        self.build()

    def build(self):
        g = self.g
        T = g.last_terminal
        start = g.number[g.start]
        # Production 0 is the accepting item $accept ::= start.
        prods = {0: (0, -1, [start])}
        prods.update(g.productions)
        self.prods = prods
        by_lhs = {}
        for p in sorted(g.productions):
            by_lhs.setdefault(g.productions[p][1], []).append(p)

        # FIRST of every symbol as a bit mask over terminals (no empty
        # right sides, so only the first symbol of a right side counts).
        first = {s: 1 << s for s in range(T + 1)}
        for nt in range(T + 1, len(g.symbols)):
            first[nt] = 0
        changed = True
        while changed:
            changed = False
            for p in g.productions.values():
                m = first[p[1]] | first[p[2][0]]
                if m != first[p[1]]:
                    first[p[1]] = m
                    changed = True
        self.first = first

        # Closure of each nonterminal B with incoming lookahead L: every
        # production q of a nonterminal C reached gets the lookahead
        # spont[B][C] | (L if prop[B][C]). HASH stands for L.
        HASH = 1 << SET_BITS
        closure = {}
        for b in by_lhs:
            la = {b: HASH}
            work = [b]
            while work:
                c = work.pop()
                for q in by_lhs[c]:
                    rhs = prods[q][2]
                    x = rhs[0]
                    if x <= T:
                        continue
                    add = first[rhs[1]] if len(rhs) > 1 else la[c]
                    if la.get(x, 0) | add != la.get(x, 0):
                        la[x] = la.get(x, 0) | add
                        work.append(x)
            closure[b] = la
        self.closure = closure

        # LR(0) states in breadth-first order.
        def state_items(kernel):
            items = list(kernel)
            seen = set()
            for (p, d) in kernel:
                rhs = prods[p][2]
                if d < len(rhs) and rhs[d] > T and rhs[d] not in seen:
                    for c in closure[rhs[d]]:
                        if c not in seen:
                            seen.add(c)
                            items.extend((q, 0) for q in by_lhs[c])
            return items

        kernels = [((0, 0),)]
        index = {kernels[0]: 0}
        trans = []
        i = 0
        while i < len(kernels):
            moves = {}
            for (p, d) in state_items(kernels[i]):
                rhs = prods[p][2]
                if d < len(rhs):
                    moves.setdefault(rhs[d], []).append((p, d + 1))
            t = {}
            for x in sorted(moves):
                k = tuple(sorted(set(moves[x])))
                if k not in index:
                    index[k] = len(kernels)
                    kernels.append(k)
                t[x] = index[k]
            trans.append(t)
            i += 1
        self.kernels = kernels
        self.trans = trans

        # LALR(1) lookaheads of kernel items by spontaneous generation and
        # propagation.
        la = [dict.fromkeys(k, 0) for k in kernels]
        if g.accept_lookahead == ["first"]:
            la[0][(0, 0)] = first[start]
        else:
            m = 0
            for name in g.accept_lookahead:
                if name not in g.number or g.number[name] > T:
                    raise GrammarError("accept lookahead %s is no terminal"
                                       % name)
                m |= 1 << g.number[name]
            la[0][(0, 0)] = m
        prop = {}
        for s, kernel in enumerate(kernels):
            for item in kernel:
                p, d = item
                rhs = prods[p][2]
                if d == len(rhs):
                    continue
                x = rhs[d]
                targets = prop.setdefault((s, item), [])
                targets.append((trans[s][x], (p, d + 1)))
                if x <= T:
                    continue
                incoming = first[rhs[d + 1]] if d + 1 < len(rhs) else HASH
                for c, m in closure[x].items():
                    m2 = m & ~HASH
                    if m & HASH:
                        m2 |= incoming
                    for q in by_lhs[c]:
                        y = prods[q][2][0]
                        dest = (trans[s][y], (q, 1))
                        if m2 & ~HASH:
                            la[dest[0]][dest[1]] |= m2 & ~HASH
                        if m2 & HASH:
                            targets.append(dest)
        changed = True
        while changed:
            changed = False
            for (s, item), targets in prop.items():
                m = la[s][item]
                if not m:
                    continue
                for (t, it) in targets:
                    if la[t][it] | m != la[t][it]:
                        la[t][it] |= m
                        changed = True
        self.la = la

        # Compression.
        folded = {}             # LR(0) state -> production of its one item
        for s, kernel in enumerate(kernels):
            if len(kernel) == 1:
                p, d = kernel[0]
                if d == len(prods[p][2]):
                    folded[s] = p
        number = {}
        for s in range(len(kernels)):
            if s not in folded:
                number[s] = len(number) + 1
        if len(number) > MAX_U16:
            raise GrammarError("%d states; the tables hold %d"
                               % (len(number), MAX_U16))
        self.states = []        # (entries [(sym, target)], nreduce, set, prod)
        self.sets = []
        set_index = {}
        for s in sorted(number, key=number.get):
            reduce_entries = []
            goto_entries = []
            for x, t in sorted(trans[s].items()):
                if t in folded:
                    reduce_entries.append((x, folded[t]))
                else:
                    goto_entries.append((x, number[t]))
            complete = [it for it in kernels[s]
                        if it[1] == len(prods[it[0]][2])]
            set_no = 0
            default = 0
            if len(complete) > 1:
                names = ", ".join(str(it[0]) for it in complete)
                common = 0
                for a in complete:
                    for b in complete:
                        if a < b:
                            common |= la[s][a] & la[s][b]
                kind = ("reduce/reduce conflict on %s"
                        % self.names(common)) if common else \
                    "two reductions in one state, which the tables cannot hold"
                raise GrammarError("state %d: %s between productions %s"
                                   % (number[s], kind, names))
            if complete:
                p = complete[0][0]
                m = la[s][complete[0]]
                shifted = 0
                for x, _ in reduce_entries + goto_entries:
                    if x <= T and m & (1 << x):
                        shifted |= 1 << x
                if shifted:
                    self.conflicts.append((number[s], p, shifted))
                m &= ~shifted
                if m:
                    words = tuple((m >> (32 * w)) & 0xFFFFFFFF
                                  for w in range(SET_WORDS))
                    # Word w holds symbols 32w..32w+31, most significant
                    # bit first.
                    words = tuple(int("{:032b}".format(v)[::-1], 2)
                                  for v in words)
                    if words not in set_index:
                        self.sets.append(words)
                        set_index[words] = len(self.sets)
                    set_no = set_index[words]
                    default = p
            self.states.append((reduce_entries + goto_entries,
                                len(reduce_entries), set_no, default))
        self.entry_count = sum(len(st[0]) for st in self.states)
        if self.entry_count > MAX_U16 + 1:
            raise GrammarError("%d action entries; the tables hold %d"
                               % (self.entry_count, MAX_U16 + 1))

    def names(self, mask):
        return " ".join(self.g.symbols[s] for s in range(SET_BITS)
                        if mask >> s & 1)

    def production_text(self, p):
        action, lhs, rhs = self.prods[p]
        return "%d %s ::= %s" % (p, self.g.symbols[lhs],
                                 " ".join(self.g.symbols[s] for s in rhs))

    def conflict_report(self, with_states):
        lines = []
        for state, p, mask in self.conflicts:
            line = "reduce %s | shift %s" % (self.production_text(p),
                                            self.names(mask))
            if with_states:
                line = "state %d: %s" % (state, line)
            lines.append(line)
        if not with_states:
            lines.sort(key=lambda l: (int(l.split()[1]), l))
        head = ("%s: %d shift/reduce conflicts, resolved by shift"
                % (self.g.name, len(self.conflicts)))
        return "\n".join([head] + lines) + "\n"


def c_string(text):
    out = []
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif " " <= ch <= "~":
            out.append(ch)
        else:
            out.append("\\%03o" % ord(ch))
    return '"' + "".join(out) + '"'


def number_rows(values, per_line, fmt="%d"):
    rows = []
    for i in range(0, len(values), per_line):
        rows.append("    " + ", ".join(fmt % v for v in values[i:i + per_line])
                    + ",")
    return rows


def emit_header(g, var, grammar_file):
    guard_note = "Generated by script/grammar/lalr_gen.py from %s; do not edit." \
        % grammar_file
    return "\n".join([
        "// " + guard_note,
        "//",
        "// Parse tables of the %s grammar for the Parser engine. Install them"
        % g.name,
        "// with Parser::install_tables(%s). Symbol numbers are those of the"
        % var,
        "// grammar file: terminals 0..%d (0 empty, 1 end of input), nonterminals"
        % g.last_terminal,
        "// %d..%d, start symbol %d %s; production numbers and action codes"
        % (g.last_terminal + 1, len(g.symbols) - 1, g.number[g.start], g.start),
        "// as listed there.",
        "#pragma once",
        "",
        '#include "base/parser.h"',
        "",
        "extern const ParserTables %s;" % var,
        "",
    ])


def emit_source(g, t, var, header_include, grammar_file):
    prefix = var[:-len("_parser_tables")] if var.endswith("_parser_tables") \
        else var
    nprod = max(g.productions)
    out = ["// Generated by script/grammar/lalr_gen.py from %s; do not edit."
           % grammar_file,
           '#include "%s"' % header_include, "",
           "namespace {", ""]
    out.append("const char %s_symbol_names[%d][%d] = {"
               % (prefix, len(g.symbols), NAME_SIZE))
    for s, name in enumerate(g.symbols):
        out.append("    %s,  // %d" % (c_string(name), s))
    out.append("};")
    out.append("")
    out.append("// action, right-side length, left side; production p is record"
               " p - 1")
    out.append("const ParserProduction %s_productions[%d] = {" % (prefix, nprod))
    for p in range(1, nprod + 1):
        if p in g.productions:
            action, lhs, rhs = g.productions[p]
            out.append("    {%d, %d, %d},  // %d" % (action, len(rhs), lhs, p))
        else:
            out.append("    {0, 0, 0},  // %d: not used" % p)
    out.append("};")
    out.append("")
    out.append("// entries, shift-and-reduce entries, lookahead set, default"
               " production, first entry")
    out.append("const ParserState %s_states[%d] = {" % (prefix, len(t.states)))
    first = 0
    for s, (entries, nred, set_no, default) in enumerate(t.states, 1):
        out.append("    {%d, %d, %d, %d, %d},  // %d"
                   % (len(entries), nred, set_no, default, first, s))
        first += len(entries)
    out.append("};")
    out.append("")
    symbols = [x for st in t.states for (x, _) in st[0]]
    targets = [y for st in t.states for (_, y) in st[0]]
    out.append("const uint16_t %s_action_symbols[%d] = {"
               % (prefix, len(symbols)))
    out.extend(number_rows(symbols, 12))
    out.append("};")
    out.append("")
    out.append("const uint16_t %s_action_targets[%d] = {"
               % (prefix, len(targets)))
    out.extend(number_rows(targets, 12))
    out.append("};")
    out.append("")
    nsets = max(len(t.sets), 1)
    out.append("const ParserLookaheadSet %s_lookahead_sets[%d] = {"
               % (prefix, nsets))
    for k, words in enumerate(t.sets, 1):
        out.append("    {{%s}},  // %d" % (", ".join("0x%08xu" % w
                                                   for w in words), k))
    if not t.sets:
        out.append("    {{0}},  // no set is used")
    out.append("};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    words = (g.last_terminal + 1 + 31) // 32
    actions = max(p[0] for p in g.productions.values())
    counts = [len(t.states), nprod, len(t.states) + nprod,
              len(g.symbols) - 1 - g.last_terminal, t.entry_count,
              len(t.sets), words, actions, g.last_terminal, len(g.symbols) - 1]
    out.append("const ParserTables %s = {" % var)
    out.append("    %s," % c_string(g.name))
    out.append("    {%s}," % ", ".join(str(c) for c in counts))
    for field in ("symbol_names", "productions", "states", "action_symbols",
                  "action_targets", "lookahead_sets"):
        out.append("    %s_%s," % (prefix, field))
    out.append("};")
    out.append("")
    return "\n".join(out)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("grammar")
    ap.add_argument("--source", required=True, help="C++ source to write")
    ap.add_argument("--header", required=True, help="C++ header to write")
    ap.add_argument("--header-include", required=True,
                    help="the header as the source includes it")
    ap.add_argument("--report", help="conflict report to write")
    ap.add_argument("--states", action="store_true",
                    help="name the states in the conflict report")
    ap.add_argument("--check", action="store_true",
                    help="compare with the files named instead of writing")
    args = ap.parse_args(argv)
    try:
        g = parse_grammar(args.grammar)
        t = Tables(g)
    except (GrammarError, OSError) as e:
        print("lalr_gen: %s" % e, file=sys.stderr)
        return 1
    var = g.name.lower() + "_parser_tables"
    gname = os.path.basename(args.grammar)
    outputs = [(args.header, emit_header(g, var, gname)),
               (args.source, emit_source(g, t, var, args.header_include,
                                         gname))]
    report = t.conflict_report(args.states)
    if args.report:
        outputs.append((args.report, report))
    else:
        sys.stdout.write(report)
    status = 0
    for path, text in outputs:
        if args.check:
            try:
                with open(path, encoding="utf-8") as f:
                    old = f.read()
            except OSError:
                old = None
            if old != text:
                print("lalr_gen: %s differs from the generated text" % path,
                      file=sys.stderr)
                status = 2
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
