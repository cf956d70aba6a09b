/*
 * Maps the reader part of each logical unit number to its shared line in one process-wide table.
 * Each call holds the table's mutex for its whole lookup or change, and a removed line lives on
 * while any caller still holds its pointer.
 */
#include "ifd/reader_table.h"

#include <map>
#include <mutex>

namespace ifd {
namespace {

constexpr int kReaderShift = 16;

struct Table {
  std::mutex mutex;
  std::map<DWORD, std::shared_ptr<ReaderLine>> readers;  // guarded by mutex
};

// Never destroyed: the service may call in while the process exits.
Table& Readers() {
  static Table* const table = new Table;
  return *table;
}

// Drops the slot half, so 0x00020001 gives reader 2.
DWORD ReaderOf(DWORD lun) {
  return lun >> kReaderShift;
}

}  // namespace

std::shared_ptr<ReaderLine> FindReader(DWORD lun) {
  Table& table = Readers();
  std::lock_guard lock(table.mutex);
  const auto found = table.readers.find(ReaderOf(lun));
  return found == table.readers.end() ? nullptr : found->second;
}

bool AddReader(DWORD lun, std::shared_ptr<ReaderLine> line) {
  Table& table = Readers();
  std::lock_guard lock(table.mutex);
  // A full table refuses before it checks whether the unit is already taken.
  if (table.readers.size() >= kMaxReaders) return false;
  return table.readers.emplace(ReaderOf(lun), std::move(line)).second;
}

std::shared_ptr<ReaderLine> RemoveReader(DWORD lun) {
  Table& table = Readers();
  std::lock_guard lock(table.mutex);
  const auto found = table.readers.find(ReaderOf(lun));
  if (found == table.readers.end()) return nullptr;
  std::shared_ptr<ReaderLine> line = std::move(found->second);
  table.readers.erase(found);
  return line;
}

}  // namespace ifd
