// Term segregation: an equation's terms sorted into the groups the
// equation analysis treats apart (variable part and source, time and
// steady parts, second-, first- and zero-order space terms), as
// segregation nodes whose leaves are plain sums of the equation's terms.
#include "base/trace.h"
#include "expr/modifier.h"
#include "expr/simplifier_helpers.h"
#include "expr/tree.h"

using namespace simplifier_helpers;

namespace {

Tree* neg(Tree* t) {
  return new_unop(t, TreeOp::negateop);
}

// A null term counts as not variable, so split_sum can place it in the second group without a test
// of its own.
bool varex(const Tree* t) {
  return t != nullptr && t->rhsclass == RHSClass::Varex;
}
bool timed(const Tree* t) {
  return t != nullptr && t->Torder > 0;
}

// A kkkrhs or kkktime node collapses into the sum of its leaves.
void collapse2(Tree* t, int kind) {
  // Both split kinds hold their groups in left and right, as a sum does, so K(a, b) becomes a + b
  // by changing the operator alone. Any other node, or null, is left as it is, so callers need not
  // test first.
  if (t != nullptr && t->op == kind) t->set_op(TreeOp::addop);
}

// The slot of a term in a kkkord node by its space order.
int order_slot(const Tree* t) {
  // Third-order terms share a slot with second-order ones: orders 2 and 3 give slot 1, order 1
  // gives slot 2, and anything else, a null term included, gives slot 3.
  int x = t != nullptr ? t->Xorder : 0;
  if (x == 2 || x == 3) return 1;
  if (x == 1) return 2;
  return 3;
}

// A one-leaf node over a split node moves inside it:
// op(K(a, b)) -> K(op(a), op(b)).
Tree* lift_split(Tree* p, int kind) {
  // This holds only for an operator that is linear in its leaf, such as a derivative or an
  // integral. p is reused over a, its clone goes over b, and the split node becomes the new root,
  // so the caller has to store the returned pointer.
  Tree* k = p->left;
  if (!is_op(k, kind)) return p;
  Tree* second = p->clone_node();
  second->left = k->right;
  p->left = k->left;
  k->left = p;
  k->right = second;
  return k;
}

// The special operators no pass splits: kept whole, the rest illegal here.
Tree* unsplit_weirdop(Tree* p) {
  switch (p->op) {
    case TreeOp::ifthen:
    case TreeOp::swageif:
    case TreeOp::rampif:
    case TreeOp::floorop:
    case TreeOp::ceilop:
    case TreeOp::pointval:
    case TreeOp::nodexyz:
    case TreeOp::sumop:
    case TreeOp::evalop:
      return p;
    default:
      // Control does not come back from illegal_operator: no value is returned after it, and the
      // passes that call it in mid-switch count on the same.
      p->illegal_operator("Expression Analyzer");
  }
}

// The two-way split shared by the rhs and time passes: kind is kkkrhs or
// kkktime, first tells whether a term belongs to the first leaf.
template <class First>
Tree* split_sum(Tree* p, int kind, First first) {
  // Both leaves must have been segregated already, as only their top operators are looked at. The
  // result is either a plain sum within one group or a split with the first group on the left, and
  // its value is that of p.
  Tree* l = p->left;
  Tree* r = p->right;
  bool sub = p->op == TreeOp::subop;
  int op = p->op;
  bool lk = is_op(l, kind);
  bool rk = is_op(r, kind);
  // (a, b) - (c, d) becomes K(a - c, b - d). The three nodes at hand are enough: l and r turn into
  // the two sums with p's operator, saved in op beforehand, and p becomes the split.
  if (lk && rk) {
    Tree* a = l->left;
    Tree* b = l->right;
    Tree* c = r->left;
    Tree* d = r->right;
    l->set_op(op);
    l->left = a;
    l->right = c;
    r->set_op(op);
    r->left = b;
    r->right = d;
    p->set_op(kind);
    p->left = l;
    p->right = r;
    return p;
  }
  if (lk) {
    // (a, b) +- R
    int slot = first(r) ? 1 : 2;
    // R joins the leaf of its own group under p's operator: (a, b) - R is K(a - R, b) when R
    // belongs to the first group and K(a, b - R) otherwise.
    p->left = l->leaf(slot);
    p->right = r;
    l->set_leaf(slot, p);
    return l;
  }
  if (rk) {
    // L +- (c, d)
    Tree* c = r->left;
    Tree* d = r->right;
    // Here a minus covers both c and d, but p can carry it for only one of them. L - (c, d) with L
    // in the first group gives K(L - c, -d), so the leaf that p does not join needs a negation of
    // its own.
    if (first(l)) {
      p->left = l;
      p->right = c;
      r->left = p;
      if (sub) r->right = neg(d);
    } else {
      p->left = l;
      p->right = d;
      r->right = p;
      if (sub) r->left = neg(c);
    }
    return r;
  }
  bool fl = first(l);
  bool fr = first(r);
  // Two terms of the same group stay a plain sum, so no split is made with an empty side.
  if (fl == fr) return p;
  p->set_op(kind);
  if (fl) {
    if (sub) p->right = neg(r);
  } else {
    // The first group must end up on the left whatever the written order: L - R with only R in the
    // first group becomes K(-R, L).
    p->left = sub ? neg(r) : r;
    p->right = l;
  }
  return p;
}

}  // namespace

// ---- right-hand side ----

Tree* Modifier::segregate_rhs(Tree* p) {
  // Works from the leaves upward. A split found in a leaf is moved up to the root, handed to a
  // distribute method or collapsed back into a sum. The returned root is often not p, so it must
  // be stored back.
  KX_TRACE_THREAD("Modifier::segregate_rhs", thread);
  if (p == nullptr) return nullptr;
  if (p->group > TreeGroup::weirdops) p->illegal_operator("Expression Analyzer");
  const int K = TreeOp::kkkrhs;
  switch (p->group) {
    case TreeGroup::leafops:
    case TreeGroup::derivops:
    case TreeGroup::complexops:
    case TreeGroup::vectorops:
      // These count as single terms: nothing beneath them is searched, and their own rhsclass
      // decides the group.
      return p;
    case TreeGroup::unops:
      if (p->op == TreeOp::negateop) {
        p->left = segregate_rhs(p->left);
        Tree* k = p->left;
        if (is_op(k, K)) {
          p->left = k->left;
          k->left = p;
          k->right = neg(k->right);
          return k;
        }
        return p;
      }
      // Other one-leaf operators need not be linear, and f(a + b) is not f(a) + f(b) in general,
      // so a split under them has to become a sum again.
      collapse2(p->left, K);
      return p;
    case TreeGroup::binops:
      switch (p->op) {
        case TreeOp::addop:
        case TreeOp::subop:
          return segregate_rhs_addop(p);
        case TreeOp::mulop: {
          p->left = segregate_rhs(p->left);
          p->right = segregate_rhs(p->right);
          Tree* l = p->left;
          Tree* r = p->right;
          if (!is_op(l, K)) {
            // Only a factor that is not variable may be carried over a split of the other one. A
            // variable factor makes the whole product variable, so the split would separate
            // nothing.
            if (!varex(l)) {
              if (is_op(r, K)) return p->distribute_left();
            } else {
              collapse2(r, K);
            }
            return p;
          }
          if (varex(r)) {
            collapse2(l, K);
            collapse2(r, K);
            return p;
          }
          return p->distribute_right();
        }
        case TreeOp::divop: {
          p->left = segregate_rhs(p->left);
          p->right = segregate_rhs(p->right);
          Tree* l = p->left;
          Tree* r = p->right;
          if (!is_op(l, K)) {
            // x / (a + b) cannot be parted into x / a and x / b, so a split divisor turns back
            // into a sum.
            collapse2(r, K);
            return p;
          }
          if (varex(r)) {
            collapse2(l, K);
            collapse2(r, K);
            return p;
          }
          return p->distribute_right();
        }
        default:
          collapse2(p->left, K);
          collapse2(p->right, K);
          return p;
      }
    case TreeGroup::integrops:
      p->left = segregate_rhs(p->left);
      return lift_split(p, K);
    default:
      return unsplit_weirdop(p);
  }
}

Tree* Modifier::segregate_rhs_addop(Tree* p) {
  KX_TRACE_THREAD("Modifier::segregate_rhs_addop", thread);
  p->left = segregate_rhs(p->left);
  p->right = segregate_rhs(p->right);
  return split_sum(p, TreeOp::kkkrhs, varex);
}

// ---- time order ----

Tree* Modifier::segregate_torder(Tree* p) {
  KX_TRACE_THREAD("Modifier::segregate_torder", thread);
  if (p == nullptr) return nullptr;
  if (p->group > TreeGroup::weirdops) p->illegal_operator("Expression Analyzer");
  const int K = TreeOp::kkktime;
  switch (p->group) {
    case TreeGroup::leafops:
    case TreeGroup::vectorops:
      return p;
    case TreeGroup::integrops:
      // Unlike the right-hand side pass, this one refuses integrals; the case below is not entered
      // from here.
      p->illegal_operator("Expression Analyzer");
    case TreeGroup::derivops:
      // Derivatives are opened here, although the right-hand side pass takes them whole: the
      // derivative of K(a, b) parts into the derivatives of a and b.
      p->left = segregate_torder(p->left);
      return lift_split(p, K);
    case TreeGroup::unops:
      if (p->op == TreeOp::negateop) {
        p->left = segregate_torder(p->left);
        Tree* k = p->left;
        if (is_op(k, K)) {
          p->left = k->left;
          k->left = p;
          k->right = neg(k->right);
          return k;
        }
        return p;
      }
      collapse2(p->left, K);
      return p;
    case TreeGroup::binops:
      switch (p->op) {
        case TreeOp::addop:
        case TreeOp::subop:
          return segregate_torder_addop(p);
        case TreeOp::mulop: {
          p->left = segregate_torder(p->left);
          p->right = segregate_torder(p->right);
          Tree* l = p->left;
          Tree* r = p->right;
          if (is_op(l, K)) {
            // With a timed r, (a + b) * r is a time term throughout, so it stays whole. Only with
            // a steady r do a * r and b * r still belong to different groups.
            if (timed(r)) {
              collapse2(l, K);
              collapse2(r, K);
              return p;
            }
            return p->distribute_right();
          }
          if (timed(l)) {
            collapse2(r, K);
            return p;
          }
          if (is_op(r, K)) return p->distribute_left();
          return p;
        }
        case TreeOp::divop: {
          p->left = segregate_torder(p->left);
          p->right = segregate_torder(p->right);
          Tree* l = p->left;
          Tree* r = p->right;
          if (!is_op(l, K)) {
            collapse2(r, K);
            return p;
          }
          if (timed(r)) {
            collapse2(l, K);
            collapse2(r, K);
            return p;
          }
          return p->distribute_right();
        }
        default:
          collapse2(p->left, K);
          collapse2(p->right, K);
          return p;
      }
    case TreeGroup::complexops:
      switch (p->op) {
        case TreeOp::complex0:
          return p;
        case TreeOp::complexval: {
          // Each part splits on its own; the pair is rebuilt as
          // (time parts, steady parts) so that it keeps its value.
          p->left = segregate_torder(p->left);
          p->right = segregate_torder(p->right);
          Tree* t[3] = {};
          Tree* s[3] = {};
          bool any_time = false, any_steady = false;
          // Index 0 of t and s stays unused so that i matches the leaf number. For complex(K(a,
          // b), c) with a steady c this gives t[1] = a, s[1] = b and s[2] = c, and the result is
          // K(complex(a, 0), complex(b, c)).
          for (int i = 1; i <= 2; ++i) {
            Tree* part = p->leaf(i);
            if (is_op(part, K)) {
              t[i] = part->left;
              s[i] = part->right;
              // Both leaves are now held by t and s; with nleaf at 0 the emptied split node is
              // deleted without them.
              part->nleaf = 0;
              Tree::delete_node(part);
            } else if (timed(part)) {
              t[i] = part;
            } else {
              s[i] = part;
            }
            any_time = any_time || t[i] != nullptr;
            any_steady = any_steady || s[i] != nullptr;
          }
          auto zero = [] { return new Tree(TreeOp::realzero); };
          // If only one group occurs, each part has exactly one of t[i] and s[i] set, so p is
          // refilled in place and no split is made.
          if (!any_time || !any_steady) {
            p->left = t[1] != nullptr ? t[1] : s[1];
            p->right = t[2] != nullptr ? t[2] : s[2];
            return p;
          }
          Tree* timec = make_binary(TreeOp::complexval, t[1] != nullptr ? t[1] : zero(),
                                    t[2] != nullptr ? t[2] : zero());
          // timed() reads Torder, so the time half must carry p's order for later tests.
          timec->where = p->where;
          timec->Torder = p->Torder;
          timec->rhsclass = p->rhsclass;
          timec->valclass = p->valclass;
          Tree* steady = make_binary(TreeOp::complexval, s[1] != nullptr ? s[1] : zero(),
                                     s[2] != nullptr ? s[2] : zero());
          steady->where = p->where;
          steady->valclass = p->valclass;
          p->set_op(K);
          p->left = timec;
          p->right = steady;
          return p;
        }
        case TreeOp::cexpop2:
        case TreeOp::cargop2:
        case TreeOp::clog2:
        case TreeOp::cabs2:
        case TreeOp::csqrtop2:
          // These functions are not linear in their leaf, so no split may pass through them: a
          // steady one stays whole, and one with a time order is an error.
          if (timed(p)) p->illegal_operator("Invalid Complex segregation");
          return p;
        case TreeOp::realpart:
        case TreeOp::imagpart: {
          p->left = segregate_torder(p->left);
          Tree* k = p->left;
          if (!is_op(k, K)) return p;
          // Taking the real or imaginary part is linear, so it applies to each side of the split.
          // p->op is read for both before p is deleted, and p lets go of k first because k is
          // returned.
          k->left = new_unop(k->left, p->op);
          k->right = new_unop(k->right, p->op);
          p->left = nullptr;
          Tree::delete_node(p);
          return k;
        }
        default:
          p->left = segregate_torder(p->left);
          collapse2(p->left, K);
          return p;
      }
    default:
      return unsplit_weirdop(p);
  }
}

Tree* Modifier::segregate_torder_addop(Tree* p) {
  KX_TRACE_THREAD("Modifier::segregate_torder_addop", thread);
  p->left = segregate_torder(p->left);
  p->right = segregate_torder(p->right);
  return split_sum(p, TreeOp::kkktime, timed);
}

// ---- space order ----

Tree* Modifier::split_third_leaf(Tree* node) {
  // K(a, b, c) becomes (a + b) + c. Unlike a two-way split this needs a second sum node, so the
  // root changes and the caller must store the result. An empty slot ends up as a null leaf of a
  // sum.
  Tree* top = new Tree(TreeOp::addop);
  top->where = node->where;
  top->right = node->extra;
  node->extra = nullptr;
  node->set_op(TreeOp::addop);
  top->left = node;
  return top;
}

Tree* Modifier::segregate_xorder(Tree* p) {
  KX_TRACE_THREAD("Modifier::segregate_xorder", thread);
  if (p == nullptr) return nullptr;
  if (p->group > TreeGroup::weirdops) p->illegal_operator("Expression Analyzer");
  const int K = TreeOp::kkkord;
  auto collapse = [this](Tree*& t) {
    if (is_op(t, TreeOp::kkkord)) t = split_third_leaf(t);
  };
  switch (p->group) {
    case TreeGroup::leafops:
    case TreeGroup::derivops:
    case TreeGroup::complexops:
    case TreeGroup::vectorops:
      return p;
    case TreeGroup::integrops:
      p->illegal_operator("Expression Analyzer");
    case TreeGroup::unops:
      if (p->op == TreeOp::negateop) {
        p->left = segregate_xorder(p->left);
        Tree* k = p->left;
        if (is_op(k, K)) {
          // Each of the three leaves gets a negation of its own, so p has no place in the result
          // and is freed after letting go of k.
          p->left = nullptr;
          Tree::delete_node(p);
          for (int i = 1; i <= 3; ++i) k->set_leaf(i, neg(k->leaf(i)));
          return k;
        }
        return p;
      }
      collapse(p->left);
      return p;
    case TreeGroup::binops:
      switch (p->op) {
        case TreeOp::addop:
        case TreeOp::subop:
          return segregate_xorder_addop(p);
        case TreeOp::mulop: {
          p->left = segregate_xorder(p->left);
          p->right = segregate_xorder(p->right);
          Tree* l = p->left;
          if (is_op(l, K)) {
            // A split is distributed only over a right factor of order 0: (u_xx + u) * c can be
            // parted by order, while (u_xx + u) * u_x stays one term.
            if (p->right->Xorder > 0) {
              collapse(p->left);
              collapse(p->right);
              return p;
            }
            return p->distribute_right();
          }
          if (l->Xorder == 0) {
            if (is_op(p->right, K)) return p->distribute_left();
            return p;
          }
          collapse(p->right);
          return p;
        }
        case TreeOp::divop: {
          p->left = segregate_xorder(p->left);
          p->right = segregate_xorder(p->right);
          // The divisor is collapsed before anything else, so only a split of the numerator gets
          // to distribute_right.
          collapse(p->right);
          if (is_op(p->left, K)) return p->distribute_right();
          return p;
        }
        default:
          collapse(p->left);
          return p;
      }
    default:
      return unsplit_weirdop(p);
  }
}

Tree* Modifier::segregate_xorder_addop(Tree* p) {
  KX_TRACE_THREAD("Modifier::segregate_xorder_addop", thread);
  const int K = TreeOp::kkkord;
  // Rewriting a - b as a + (-b) before the descent lets the merges below ignore signs: a - K(b, c,
  // d) reaches them as a + K(-b, -c, -d).
  if (p->op == TreeOp::subop) {
    p->set_op(TreeOp::addop);
    p->right = neg(p->right);
  }
  p->left = segregate_xorder(p->left);
  p->right = segregate_xorder(p->right);
  Tree* l = p->left;
  Tree* r = p->right;
  bool lk = is_op(l, K);
  bool rk = is_op(r, K);
  if (lk && rk) {
    // The leaves are saved before l and r change their operator. K(a1, a2, a3) + K(b1, b2, b3)
    // needs four nodes, one more than p, l and r supply, hence the new third sum.
    Tree* a[3] = {l->left, l->right, l->extra};
    Tree* b[3] = {r->left, r->right, r->extra};
    l->set_op(TreeOp::addop);
    l->left = a[0];
    l->right = b[0];
    l->extra = nullptr;
    r->set_op(TreeOp::addop);
    r->left = a[1];
    r->right = b[1];
    r->extra = nullptr;
    Tree* third = new Tree(TreeOp::addop);
    third->where = p->where;
    third->left = a[2];
    third->right = b[2];
    p->set_op(K);
    p->nleaf = 3;
    p->left = l;
    p->right = r;
    p->extra = third;
    return p;
  }
  if (lk || rk) {
    Tree* k = lk ? l : r;
    Tree* term = lk ? r : l;
    int slot = order_slot(term);
    if (k->leaf(slot) == nullptr) {
      // An empty slot takes the term itself.
      p->left = p->right = nullptr;
      Tree::delete_node(p);
      k->set_leaf(slot, term);
      return k;
    }
    p->left = lk ? k->leaf(slot) : term;
    p->right = lk ? term : k->leaf(slot);
    k->set_leaf(slot, p);
    return k;
  }
  int sl = order_slot(l);
  int sr = order_slot(r);
  if (sl == sr) return p;
  p->set_op(K);
  p->nleaf = 3;
  // For u_xx + u the slots are 1 and 3, giving K(u_xx, null, u): the unused slot stays null until
  // a later term fills it.
  p->left = p->right = p->extra = nullptr;
  p->set_leaf(sl, l);
  p->set_leaf(sr, r);
  return p;
}

void Modifier::segregate_coord(Tree* term, Tree* target, int variable, bool negate) {
  KX_TRACE_THREAD("Modifier::segregate_coord", thread);
  // The function takes over term: each path moves it into target, passes its leaves on or frees
  // it, so the caller must not use it afterwards. negate records whether an odd number of minus
  // signs was met. Starting from false, the c of a - (b - c) arrives with negate false again.
  if (term == nullptr) return;
  switch (term->op) {
    case TreeOp::negateop: {
      Tree* x = term->left;
      term->left = nullptr;
      Tree::delete_node(term);
      segregate_coord(x, target, variable, !negate);
      return;
    }
    case TreeOp::addop:
    case TreeOp::subop: {
      Tree* a = term->left;
      Tree* b = term->right;
      bool flip = term->op == TreeOp::subop;
      term->left = term->right = nullptr;
      Tree::delete_node(term);
      segregate_coord(a, target, variable, negate);
      segregate_coord(b, target, variable, flip ? !negate : negate);
      return;
    }
    default:
      break;
  }
  int c = 0;
  if (term->op == TreeOp::deriv) {
    c = term->dc1;
  } else {
    // The search runs on a copy, so term stays intact whatever it does to the tree. dc1 is read
    // before the copy is freed because f may point into it.
    Tree* probe = copy_tree(term);
    Tree* f = Tree::find_derivative_factor(probe, variable);
    c = f != nullptr && f->op == TreeOp::deriv ? f->dc1 : 0;
    Free_Tree(probe);
  }
  // Only directions 1 to 3 have a leaf in target; a term without a derivative found has c at 0 and
  // is dropped.
  if (c < 1 || c > 3) {
    Free_Tree(term);
    return;
  }
  // The term is appended to what the leaf already holds: a leaf S and a term u_x with negate set
  // give S - u_x. new_unop fills only the left side, so the right one is set separately.
  Tree* slot = new_unop(target->leaf(c), negate ? TreeOp::subop : TreeOp::addop);
  slot->right = term;
  target->set_leaf(c, slot);
}
