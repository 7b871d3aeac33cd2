// The table-file reader on arbitrary text. The first byte picks how many
// tables the definition names (1 to 3) and which axes get override keys;
// the rest is the file. A file is either refused with a script error or
// read into tables whose sizes agree with their axes; every form built
// from them then evaluates without a NaN for finite data, at every node too.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/log.h"
#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "datafiles/table.h"
#include "datafiles/table_reader.h"
#include "datafiles/table_token.h"
#include "expr/modifier.h"
#include "numerics/linear_table.h"
#include "script/pde_sym_table.h"

namespace {

void add(SymTable* scope, const char* name, int kind, int value) {
  auto* id = new IDRecord(BString(name));
  id->kind = kind;
  id->value = static_cast<uint16_t>(value);
  scope->insert(id);
}

template <class Test>
bool all_data(const Table& t, Test ok_value) {
  auto ok = [&](const DVector& v) {
    for (int32_t i = 1; i <= v.size(); ++i)
      if (!ok_value(v[i])) return false;
    return true;
  };
  for (int a = 1; a <= t.dimension; ++a)
    if (!ok(t.axes[a])) return false;
  if (t.dimension == 1) return ok(t.data1);
  if (t.dimension == 2) {
    for (int32_t j = 1; j <= t.data2.size(); ++j)
      if (!ok(t.data2[j])) return false;
    return true;
  }
  for (int32_t k = 1; k <= t.data3.size(); ++k)
    for (int32_t j = 1; j <= t.data3[k].size(); ++j)
      if (!ok(t.data3[k][j])) return false;
  return true;
}

bool finite_data(const Table& t) {
  return all_data(t, [](double v) { return std::isfinite(v); });
}

// Values small enough that no interpolation or smoothing overflows.
bool moderate_data(const Table& t) {
  return all_data(t, [](double v) { return std::fabs(v) <= 1e150; });
}

// Finite data never give a NaN (a repeated site, a zero-width cell);
// infinities may come from finite data past the range of a double.
bool g_check_nan = false;
void finite_or_abort(double v) {
  if (g_check_nan && std::isnan(v)) std::abort();
}

void check_table(Table& t) {
  if (t.dimension == 0) return;  // a target no DATA block reached
  if (t.dimension < 1 || t.dimension > 3) std::abort();
  int32_t n[4] = {0, 0, 0, 0};
  for (int a = 1; a <= t.dimension; ++a) {
    n[a] = t.axes[a].size();
    if (n[a] < 2) std::abort();
    for (int32_t i = 2; i <= n[a]; ++i)
      if (t.axes[a][i] < t.axes[a][i - 1]) std::abort();
    if (t.keys[a - 1] == 0) std::abort();
  }
  if (t.dimension == 1 && t.data1.size() != n[1]) std::abort();
  if (t.dimension == 2) {
    if (t.data2.size() != n[2]) std::abort();
    for (int32_t j = 1; j <= n[2]; ++j)
      if (t.data2[j].size() != n[1]) std::abort();
  }
  if (t.dimension == 3) {
    if (t.data3.size() != n[3]) std::abort();
    for (int32_t k = 1; k <= n[3]; ++k) {
      if (t.data3[k].size() != n[2]) std::abort();
      for (int32_t j = 1; j <= n[2]; ++j)
        if (t.data3[k][j].size() != n[1]) std::abort();
    }
  }
  if (!finite_data(t)) return;
  // The forms: plain, smoothed (1-D and 2-D) and blocked (1-D).
  const double scale = 1e150;
  for (int a = 1; a <= t.dimension; ++a)
    if (std::fabs(t.axes[a][1]) > scale || std::fabs(t.axes[a][n[a]]) > scale) return;
  g_check_nan = moderate_data(t);
  t.apply_modifier(table_plain, nullptr, nullptr, nullptr);
  const double x = 0.5 * (t.axes[1][1] + t.axes[1][n[1]]);
  const double y = t.dimension >= 2 ? t.axes[2][1] : 0.0;
  const double z = t.dimension >= 3 ? t.axes[3][n[3]] : 0.0;
  finite_or_abort(t.linear->eval(x, y, z));
  // Every node of each axis (a repeated site among them), the other
  // coordinates at their first node.
  for (int a = 1; a <= t.dimension; ++a)
    for (int32_t i = 1; i <= std::min(n[a], int32_t(64)); ++i) {
      double at[4] = {0, t.axes[1][1], t.dimension >= 2 ? t.axes[2][1] : 0.0,
                      t.dimension >= 3 ? t.axes[3][1] : 0.0};
      at[a] = t.axes[a][i];
      // From the last lookup's hint and from none.
      finite_or_abort(t.linear->eval(at[1], at[2], at[3]));
      LinearTableLookup<double> fresh;
      finite_or_abort(static_cast<const DLinearTable&>(*t.linear).eval(at[1], at[2], at[3], fresh));
    }
  if (t.dimension <= 2 && int64_t(n[1]) * n[2 <= t.dimension ? 2 : 1] <= 4096) {
    t.smooth_values(1.0, t.dimension == 2 ? 1.0 : 0.0);
    if (t.dimension == 1)
      for (int32_t i = 1; i <= t.linear->values1.size(); ++i) finite_or_abort(t.linear->values1[i]);
    else
      for (int32_t j = 1; j <= t.linear->values2.size(); ++j)
        for (int32_t i = 1; i <= t.linear->values2[j].size(); ++i)
          finite_or_abort(t.linear->values2[j][i]);
  }
  if (t.dimension == 1) {
    t.block_values(0.5);
    finite_or_abort(t.linear->eval(x, 0, 0));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    set_log_file(nullptr, false);
    register_expression_parts();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const int count = 1 + data[0] % 3;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  auto problem = std::make_unique<PDEData>(nullptr, nullptr, "fuzz", "/tmp/", 0, 0);
  problem->coordinate_names.resize(10, 10);
  const char* names[] = {"", "X", "Y", "Z", "R", "PHI", "T"};
  for (int n = 1; n <= 6; ++n) problem->coordinate_names[n].assign_cstr(names[n]);
  SymTable* scope = problem->scopes.nest();
  add(scope, "X", SymKind::Coordinate, 1);
  add(scope, "Y", SymKind::Coordinate, 2);
  add(scope, "U", SymKind::Variable, 1);
  add(scope, "P", SymKind::Parameter, 3);
  add(scope, "F", SymKind::Function, 1);

  TableList list;
  Table* first = list.add_table("fuzz.tbl");
  {
    TableReader reader(first);
    reader.problem = problem.get();
    reader.tables = &list;
    reader.targets.push(first->number);
    for (int n = 2; n <= count; ++n) reader.targets.push(list.add_table("fuzz.tbl")->number);
    for (int a = 0; a < 3; ++a)
      if (data[0] & (8 << a)) reader.override_keys[a] = static_cast<int16_t>(a + 1);
    reader.token->text()->read_string(text.c_str());
    try {
      reader.read();
    } catch (const RTException& e) {
      if (e.category() != RTException::stop_parse) std::abort();
      return 0;
    }
  }
  for (int32_t n = 1; n <= list.count; ++n) check_table(*list.table(n));
  return 0;
}
