/*
 * Hands SQLite a malloc-based allocator table whose allocate and reallocate also ask for huge
 * pages on each block. The table must be installed before SQLite starts.
 */
#include "store/sqlite_memory.hpp"

#include <malloc.h>
#include <sqlite3.h>

#include <cstdlib>

#include "quillon/memory.hpp"

namespace quillon::store {

namespace {

void* allocate(int size) {
  void* block = std::malloc(static_cast<std::size_t>(size));
  // The hint is given for every block, and prefer_huge_pages decides what to do with its size.
  memory::prefer_huge_pages(block, static_cast<std::size_t>(size));
  return block;
}

void release(void* block) { std::free(block); }

void* reallocate(void* block, int size) {
  void* moved = std::realloc(block, static_cast<std::size_t>(size));
  memory::prefer_huge_pages(moved, static_cast<std::size_t>(size));
  return moved;
}

// Reports malloc's usable size, which may exceed what was asked. A null block counts as 0.
int size_of(void* block) { return block ? static_cast<int>(::malloc_usable_size(block)) : 0; }

// Rounds up to a multiple of 8, so 13 becomes 16 and 16 stays 16.
int round_up(int size) { return (size + 7) & ~7; }

int start(void*) { return SQLITE_OK; }

void stop(void*) {}

}  // namespace

bool use_sqlite_memory() {
  static const sqlite3_mem_methods methods{allocate, release, reallocate, size_of, round_up, start, stop, nullptr};
  // sqlite3_config refuses once SQLite is initialised, so this returns false then.
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
}

}  // namespace quillon::store
