// Tables of a record's members with the values a reset must leave, for the
// tests of reset operations: set every member to something else, reset,
// then expect every listed value.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

template <class Record, class T>
struct MemberValue {
  const char* name;
  T Record::*member;
  T value;
};

template <class Record, class T, size_t N>
void set_members(Record& record, const MemberValue<Record, T> (&table)[N], T value) {
  for (const MemberValue<Record, T>& m : table) record.*m.member = value;
}

template <class Record, class T, size_t N>
void expect_members(const Record& record, const MemberValue<Record, T> (&table)[N]) {
  for (const MemberValue<Record, T>& m : table) EXPECT_EQ(record.*m.member, m.value) << m.name;
}
