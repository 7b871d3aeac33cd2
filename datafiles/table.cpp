/*
 * Keeps a growable, 1-based list of table records whose addresses survive growth, because only the
 * pointer array is reallocated. Every slot from 1 to capacity holds a live record, so those past
 * count are empty spares that adding a table merely names and numbers.
 */
#include "datafiles/table.h"

#include <cstring>

#include "base/trace.h"
#include "expr/tree.h"
#include "numerics/linear_table.h"
#include "numerics/spline_table.h"

Table::Table() { axes.Create(3, 3); }

Table::~Table() { free_contents(); }

void Table::free_contents() {
  // Deleting a null form does nothing, so the spline flag need not be consulted.
  delete spline1;
  delete spline2;
  delete linear;
  spline1 = spline2 = nullptr;
  linear = nullptr;
  Free_Tree(smooth1);
  Free_Tree(smooth2);
  Free_Tree(block);
}

void Table::clear() {
  number = dimension = 0;
  spline = staged = 0;
  keys[0] = keys[1] = keys[2] = 0;
  // Pointers are dropped undeleted; their new owner must already hold them, or they leak.
  linear = nullptr;
  spline1 = spline2 = nullptr;
  smooth1 = smooth2 = block = nullptr;
  modifier = table_plain;
}

Table* TableList::add_table(const char* name) {
  KX_TRACE("TableList::add_table");
  // With 16 of 16 used, capacity becomes 32: records 1..16 keep their addresses and 17 is handed
  // out next.
  if (count + 1 > capacity) resize(count, capacity + 16);
  Table* t = items[++count];
  t->number = count;
  t->name.assign_cstr(name);
  return t;
}

void TableList::resize(int32_t new_count, int32_t new_capacity) {
  if (new_capacity < new_count) new_capacity = new_count;
  // Keeps the deletion below to spares, never records in use.
  if (new_capacity < count) new_capacity = count;
  if (new_capacity != capacity) {
    Table** fresh = new Table*[new_capacity + 1]();
    for (int32_t i = 1; i <= capacity && i <= new_capacity; ++i) fresh[i] = items[i];
    for (int32_t i = capacity + 1; i <= new_capacity; ++i) fresh[i] = new Table;
    for (int32_t i = new_capacity + 1; i <= capacity; ++i) delete items[i];
    delete[] items;
    items = fresh;
    capacity = new_capacity;
  }
  // Dropped records are replaced, so add_table later finds empty ones there.
  for (int32_t i = new_count + 1; i <= count; ++i) {
    delete items[i];
    items[i] = new Table;
  }
  count = new_count;
  for (int32_t i = 1; i <= count; ++i) items[i]->number = i;
}

void TableList::destruct() {
  if (items) {
    for (int32_t i = 1; i <= capacity; ++i) delete items[i];
    delete[] items;
  }
  items = nullptr;
  count = capacity = 0;
}

int32_t TableList::find_table(const char* name) const {
  if (!name) return 0;
  for (int32_t i = 1; i <= count; ++i)
    if (std::strcmp(items[i]->name.c_str(), name) == 0) return i;
  return 0;
}
