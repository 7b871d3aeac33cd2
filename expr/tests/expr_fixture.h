// A problem bound to the test thread with its analyser, and a small reader
// that turns expression text into trees, so the analyser's tests can state
// their cases as input text and expected printed output.
//
// Reader syntax: numbers (a decimal point or exponent makes no difference:
// every number is a value leaf), lower-case names are variables (p, q are
// parameters 1 and 2 of the problem's table), X Y Z are the coordinates,
// + - * / ^ with the usual precedence, unary minus, parentheses, and calls:
// sin cos tan asin acos atan sinh cosh tanh exp ln log10 erf erfc sqr sqrt
// abs sign ustep recip sech coth csch cot random gamma; besj(n,x) besy besi
// besk; fuzz(x); if(c,a,b); swage(c,a,b); ramp(c,a,b); min max mod atan2 uramp
// upulse (two arguments); complex(a,b) real imag conj cexp clog cabs csqrt;
// vector(a,b[,c]) length length2 xcomp ycomp zcomp normal; tensor(v,v[,v]);
// dx dy dz dt (derivatives); div grad curl del2; ipow(e,n) (integer power); integral(e);
// point(a,b[,c]); sum(lo,hi,e); lt le eq ne ge gt or and (relations).
// Every node carries a script location, so errors are script errors.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/eval_workspace_head.h"
#include "base/rt_exception.h"
#include "base/text_file.h"
#include "base/thread_context.h"
#include "containers/tests/test_support.h"
#include "control/pde_data.h"
#include "equations/formulas.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "script/pde_sym_table.h"

// What a call raised.
struct Raised {
  bool raised = false;
  int category = 0;
  std::string message;
  int column = 0;
};

template <class F>
Raised capture(F&& f) {
  Raised r;
  try {
    f();
  } catch (const RTException& e) {
    r.raised = true;
    r.category = e.category();
    r.message = e.message() ? e.message() : "";
    if (const TextLoc* loc = e.location()) r.column = loc->start_column;
  }
  return r;
}

inline std::string infix(const Tree* t) {
  return printed([&](FILE* f) { Tree::pretty_print(t, f); });
}

class ExprFixture : public ::testing::Test {
 public:
  void SetUp() override {
    register_expression_parts();
    context_ = current_thread_context(-1);
    saved_ = context_->eval_workspace;
    context_->eval_workspace = &workspace_;
    problem_ = std::make_unique<PDEData>(nullptr, nullptr, "test", "/tmp/", 0, 0);
    workspace_.problem = problem_->handle;
    problem_->domulmul = 1;
    problem_->dimensions = 2;
    problem_->coordinate_names.resize(10, 10);
    const char* names[] = {"", "X", "Y", "Z", "R", "PHI", "T"};
    for (int i = 1; i <= 6; ++i) problem_->coordinate_names[i].assign_cstr(names[i]);
    modifier_ = std::make_unique<Modifier>(problem_.get(), 0, 0);
  }

  void TearDown() override {
    for (Tree*& t : owned_) Free_Tree(t);
    owned_.clear();
    modifier_.reset();
    problem_.reset();
    for (IDRecord* r : symbols_) delete r;
    symbols_.clear();
    by_name_.clear();
    context_->eval_workspace = saved_;
  }

  Parameter& params() { return *problem_->formulas->parameters; }

  // A parameter named name with a definition read from text; its index.
  int define(const char* name, const char* text, int kind = SymKind::Parameter) {
    IDRecord* id = symbol(name);
    id->kind = kind;
    int index = params().add_param(id, kind);
    id->value = static_cast<uint16_t>(index);
    if (text != nullptr) {
      Tree* t = read(text);
      params().set_definition(index, 0, 0, t);
      id->data = t;
    }
    return index;
  }

  IDRecord* symbol(const std::string& name) {
    auto it = by_name_.find(name);
    if (it != by_name_.end()) return it->second;
    IDRecord* r = new IDRecord(BString(name.c_str()));
    symbols_.push_back(r);
    by_name_[name] = r;
    return r;
  }

  // The tree of text; the fixture frees it unless the test takes it.
  Tree* read(const std::string& text) {
    text_ = text;
    pos_ = 0;
    Tree* t = expr();
    skip();
    if (pos_ != text_.size()) ADD_FAILURE() << "unread text at " << pos_ << " in " << text;
    return t;
  }

  // Reads, simplifies and prints; the tree is freed afterwards.
  std::string simplified(const std::string& text, uint8_t* changed = nullptr) {
    Tree* t = read(text);
    uint8_t flag = 0;
    t = modifier_->simplify(t, flag);
    if (changed != nullptr) *changed = flag;
    std::string out = infix(t);
    Free_Tree(t);
    return out;
  }

  // Frees t at the end of the test.
  Tree* own(Tree* t) {
    owned_.push_back(t);
    return t;
  }

  Tree* at(Tree* t, size_t column) {
    t->where.set(&file_, 1, static_cast<int>(column), 1, static_cast<int>(column) + 1);
    return t;
  }

  // ---- reader ----
  void skip() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool take(char c) {
    skip();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  Tree* bin(int op, Tree* a, Tree* b, size_t column) {
    Tree* t = at(new Tree(op), column);
    t->left = a;
    t->right = b;
    return t;
  }
  Tree* expr() {
    Tree* t = term();
    for (;;) {
      skip();
      size_t c = pos_ + 1;
      if (take('+'))
        t = bin(TreeOp::addop, t, term(), c);
      else if (take('-'))
        t = bin(TreeOp::subop, t, term(), c);
      else
        return t;
    }
  }
  Tree* term() {
    Tree* t = unary();
    for (;;) {
      skip();
      size_t c = pos_ + 1;
      if (take('*'))
        t = bin(TreeOp::mulop, t, unary(), c);
      else if (take('/'))
        t = bin(TreeOp::divop, t, unary(), c);
      else
        return t;
    }
  }
  Tree* unary() {
    skip();
    size_t c = pos_ + 1;
    if (take('-')) return at(new_unop(unary(), TreeOp::negateop), c);
    Tree* base = primary();
    skip();
    c = pos_ + 1;
    if (take('^')) return bin(TreeOp::powerop, base, unary(), c);
    return base;
  }
  std::vector<Tree*> args() {
    std::vector<Tree*> list;
    if (!take('(')) ADD_FAILURE() << "( expected in " << text_;
    if (take(')')) return list;
    do list.push_back(expr());
    while (take(','));
    if (!take(')')) ADD_FAILURE() << ") expected in " << text_;
    return list;
  }
  Tree* primary() {
    skip();
    size_t c = pos_ + 1;
    if (take('(')) {
      Tree* t = expr();
      take(')');
      return t;
    }
    if (pos_ < text_.size() &&
        (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.')) {
      char* end = nullptr;
      double v = std::strtod(text_.c_str() + pos_, &end);
      pos_ = static_cast<size_t>(end - text_.c_str());
      return at(new Tree(v), c);
    }
    std::string name;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
      name += text_[pos_++];
    if (name.empty()) {
      ADD_FAILURE() << "bad text at " << pos_ << " in " << text_;
      return at(new Tree(TreeOp::undef), c);
    }
    if (name == "X" || name == "Y" || name == "Z") {
      int n = name == "X" ? 1 : name == "Y" ? 2 : 3;
      return at(new Tree(TreeOp::coordop, n, &problem_->coordinate_names[n]), c);
    }
    skip();
    bool call = pos_ < text_.size() && text_[pos_] == '(';
    if (!call) {
      if (name == "p" || name == "q") {
        int index = name == "p" ? 1 : 2;
        return at(new Tree(TreeOp::param, index, static_cast<const void*>(symbol(name))), c);
      }
      if (name == "lambda") return at(new Tree(TreeOp::Lambda), c);
      return at(new Tree(TreeOp::varble, static_cast<int>(name[0]),
                         static_cast<const void*>(symbol(name))),
                c);
    }
    return call_node(name, args(), c);
  }
  Tree* node(int op, const std::vector<Tree*>& a, size_t c) {
    Tree* t = at(new Tree(op), c);
    for (size_t k = 0; k < a.size() && k < 3; ++k) t->set_leaf(static_cast<int>(k) + 1, a[k]);
    if (op == TreeOp::vector || op == TreeOp::tensor || op == TreeOp::pointval)
      t->nleaf = static_cast<uint8_t>(a.size());
    return t;
  }
  Tree* call_node(const std::string& f, const std::vector<Tree*>& a, size_t c) {
    static const std::map<std::string, int> unary = {
        {"sin", TreeOp::sinop},        {"cos", TreeOp::cosop},
        {"tan", TreeOp::tanop},        {"asin", TreeOp::asinop},
        {"acos", TreeOp::acosop},      {"atan", TreeOp::atanop},
        {"sinh", TreeOp::sinhop},      {"cosh", TreeOp::coshop},
        {"tanh", TreeOp::tanhop},      {"exp", TreeOp::expop},
        {"ln", TreeOp::logop},         {"log10", TreeOp::log10op},
        {"erf", TreeOp::erfop},        {"erfc", TreeOp::erfcop},
        {"sqr", TreeOp::square},       {"sqrt", TreeOp::sqrt},
        {"abs", TreeOp::abs},          {"sign", TreeOp::signop},
        {"ustep", TreeOp::ustepf},     {"recip", TreeOp::recipop},
        {"not", TreeOp::lognot},
        {"real", TreeOp::realpart},    {"imag", TreeOp::imagpart},
        {"conj", TreeOp::conjg},       {"cexp", TreeOp::cexpop},
        {"clog", TreeOp::clogop},      {"cabs", TreeOp::cabsop},
        {"csqrt", TreeOp::csqrtop},    {"length", TreeOp::vecleng},
        {"length2", TreeOp::vecleng2}, {"xcomp", TreeOp::vxcomp},
        {"ycomp", TreeOp::vycomp},     {"zcomp", TreeOp::vzcomp},
        {"normal", TreeOp::vncomp},    {"integral", TreeOp::integral},
        {"curl", TreeOp::vcurl},       {"div", TreeOp::vdiv},
        {"grad", TreeOp::grad},        {"transpose", TreeOp::transposop},
        {"del2", TreeOp::del2},        {"sech", TreeOp::sechop},
        {"coth", TreeOp::cothhop},     {"csch", TreeOp::cschop},
        {"cot", TreeOp::cotop},        {"random", TreeOp::randomf},
        {"gamma", TreeOp::gamma}};
    static const std::map<std::string, int> binary = {
        {"min", TreeOp::minop},          {"max", TreeOp::maxop},    {"mod", TreeOp::modop},
        {"atan2", TreeOp::atan2op},      {"uramp", TreeOp::urampf}, {"upulse", TreeOp::upulsef},
        {"complex", TreeOp::complexval}, {"lt", TreeOp::ltnop},     {"le", TreeOp::leqop},
        {"eq", TreeOp::equop},           {"ne", TreeOp::neqop},     {"ge", TreeOp::geqop},
        {"gt", TreeOp::gtrop},           {"or", TreeOp::logor},     {"and", TreeOp::logand},
        {"cross", TreeOp::vcross},       {"dot", TreeOp::vdot},     {"vmul", TreeOp::vmul},
        {"mm", TreeOp::mulmulop}};
    if (auto it = unary.find(f); it != unary.end()) return node(it->second, a, c);
    if (auto it = binary.find(f); it != binary.end()) return node(it->second, a, c);
    if (f == "vector") return node(TreeOp::vector, a, c);
    if (f == "tensor") return node(TreeOp::tensor, a, c);
    if (f == "point") return node(TreeOp::pointval, a, c);
    if (f == "if" || f == "swage") {
      // if(c, a, b): the condition goes to the third leaf.
      return node(f == "if" ? TreeOp::ifthen : TreeOp::swageif, {a[1], a[2], a[0]}, c);
    }
    if (f == "sum") return node(TreeOp::sumop, a, c);
    if (f == "ramp") return node(TreeOp::rampif, {a[1], a[2], a[0]}, c);
    if (f == "fuzz") {
      Tree* t = node(TreeOp::fuzzop, a, c);
      t->index = 1;
      return t;
    }
    if (f == "besj" || f == "besy" || f == "besi" || f == "besk") {
      // besj(n, x): the order first.
      int op = f == "besj"   ? TreeOp::besjop
               : f == "besy" ? TreeOp::besyop
               : f == "besi" ? TreeOp::besiop
                             : TreeOp::beskop;
      Tree* t = node(op, {a[1]}, c);
      t->index = static_cast<int>(a[0]->val);
      Tree* order = a[0];
      Free_Tree(order);
      return t;
    }
    if (f == "dx" || f == "dy" || f == "dz" || f == "dt") {
      Tree* t = node(TreeOp::deriv, a, c);
      t->dc1 = static_cast<uint8_t>(f == "dx" ? 1 : f == "dy" ? 2 : f == "dz" ? 3 : 6);
      return t;
    }
    if (f == "ipow") {
      Tree* t = node(TreeOp::intpower, {a[0]}, c);
      const Tree* n = a[1];
      t->index =
          n->op == TreeOp::negateop ? -static_cast<int>(n->left->val) : static_cast<int>(n->val);
      Tree* exponent = a[1];
      Free_Tree(exponent);
      return t;
    }
    ADD_FAILURE() << "unknown function " << f;
    return node(TreeOp::undef, {}, c);
  }

  ThreadContext* context_ = nullptr;
  EvalWorkspaceHead* saved_ = nullptr;
  EvalWorkspaceHead workspace_;
  std::unique_ptr<PDEData> problem_;
  std::unique_ptr<Modifier> modifier_;
  TextFile file_;
  std::vector<IDRecord*> symbols_;
  std::map<std::string, IDRecord*> by_name_;
  std::vector<Tree*> owned_;
  std::string text_;
  size_t pos_ = 0;
};
