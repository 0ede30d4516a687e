/*
 * Holds the table's storage; trans_init allocates it and must succeed before emptyTT or a probe
 * runs.
 */
#include "table/table.h"

#include <cstdlib>
#include <cstring>

TableEntry* ht;
std::uint64_t posed;
std::int32_t htindex;
std::uint32_t lock;

bool trans_init() {
  ht = static_cast<TableEntry*>(std::calloc(TABLE_ENTRIES, sizeof(TableEntry)));
  return ht != nullptr;
}

void emptyTT() {
  std::memset(ht, 0, sizeof(TableEntry) * TABLE_ENTRIES);
  posed = 0;
}
