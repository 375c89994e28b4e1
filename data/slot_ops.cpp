// Save slot copy, exchange and delete.
#include "data/slot_ops.h"

#include <chrono>
#include <thread>

#include "data/save_file.h"
#include "data/thumbnail.h"
#include "platform/file_access.h"
#include "platform/log.h"
#include "sys/error.h"
#include "sys/file.h"

namespace varune::data {

namespace detail_slot_ops {

constexpr int kAttempts = 10;
// Lies above the 111 up to which thumbnail_path adds one, so it reaches save_file_path unchanged.
// recover_interrupt_save looks for leftovers by the prefix "save112.", so the two have to change
// together.
constexpr int kWorkSlot = 112;

file_step_hook_t g_hook = nullptr;
retry_sleep_t g_sleep = nullptr;

void wait_a_little() {
  if (g_sleep)
    g_sleep(50);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Only these errors make the retry loops wait and try again; any other code ends the loop at once.
bool sharing_error(std::uint32_t e) { return e == 32 || e == 33 || e == 1224; }

std::uint32_t hook_error(const std::wstring& path) { return g_hook ? g_hook(path) : 0; }

// Reads a whole disk file; false when it is missing or unreadable.
bool read_disk_file(const std::wstring& path, std::vector<std::uint8_t>& out, std::uint32_t* error) {
  out.clear();
  sys::File f;
  if (!f.Open(path, sys::FileMode::Read)) {
    *error = sys::GetLastError();
    return false;
  }
  const std::int64_t size = f.Size();
  // The limit also keeps the size within 32 bits, which copy_file_retry relies on when it casts it
  // for SaveBufferFile.
  if (size < 0 || size > 0x7FFFFFFF) {
    *error = 5;
    return false;
  }
  out.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  // One read may return fewer bytes than asked, so it goes on until the buffer is full. A read of
  // zero bytes ends it early, and the buffer is then cut to what arrived.
  while (done < out.size()) {
    std::size_t got = 0;
    if (!f.Read(out.data() + done, out.size() - done, &got)) {
      *error = sys::GetLastError();
      return false;
    }
    if (got == 0) break;
    done += got;
  }
  out.resize(done);
  return true;
}

void make_folder_of(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"/\\");
  if (slash != std::wstring::npos) sys::CreateDirectories(path.substr(0, slash));
}

std::wstring work_path(const wchar_t* extension) { return thumbnail_path(kWorkSlot, extension); }

}  // namespace detail_slot_ops

using namespace detail_slot_ops;

// Hands back the previous hook so that a test can restore it; null turns the hook off.
file_step_hook_t set_file_step_hook(file_step_hook_t hook) {
  const file_step_hook_t old = g_hook;
  g_hook = hook;
  return old;
}
retry_sleep_t set_retry_sleep(retry_sleep_t sleep) {
  const retry_sleep_t old = g_sleep;
  g_sleep = sleep;
  return old;
}

// Tries up to ten times and waits after each sharing error, so by default a file that stays locked
// costs about 10 x 50 = 500 ms before the last error is returned. A hook error takes the place of
// the delete in that try.
std::uint32_t delete_file_retry(const std::wstring& path) {
  if (path.empty()) return sys::ERROR_PATH_NOT_FOUND;
  std::uint32_t error = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    error = hook_error(path);
    if (error == 0) {
      if (sys::DeleteFile(path)) return 0;
      error = sys::GetLastError();
      if (error == sys::ERROR_FILE_NOT_FOUND || error == sys::ERROR_PATH_NOT_FOUND) return 0;
    }
    if (!sharing_error(error)) return error;
    wait_a_little();
  }
  return error;
}

bool copy_file_retry(const std::wstring& destination, const std::wstring& source) {
  if (destination.empty() || source.empty()) return false;
  std::uint32_t error = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    error = hook_error(destination);
    // The destination is asked about first; an error there means the source is not asked in this
    // try.
    if (error == 0) error = hook_error(source);
    if (error == 0) {
      std::vector<std::uint8_t> bytes;
      if (read_disk_file(source, bytes, &error)) {
        make_folder_of(destination);
        // A temporary file in the destination's folder, synced, renamed;
        // the copy keeps the source's time, as a slot keeps its save's.
        if (SaveBufferFile(destination.c_str(), bytes.data(), static_cast<std::uint32_t>(bytes.size()), true)) {
          std::uint64_t written = 0;
          // A time that can't be read or set does not fail the copy: the data is already in place.
          if (sys::GetFileInfo(source, nullptr, &written)) sys::SetFileWriteTime(destination, written);
          return true;
        }
        error = sys::GetLastError();
        if (error == 0) error = 29;  // write fault
      }
    }
    if (!sharing_error(error)) break;
    wait_a_little();
  }
  // Copying a missing file leaves the destination absent too.
  if (error == sys::ERROR_FILE_NOT_FOUND || !sys::FileExists(source)) return delete_file_retry(destination) == 0;
  return false;
}

bool copy_save_slot(int destination, int source) {
  // The bounds differ: a source may be any slot below kInterruptSlot, while a destination has to
  // lie below kFirstAutoSlot, as in exchange and delete.
  if (source < 0 || source >= kInterruptSlot || destination < 0 || destination >= kFirstAutoSlot) return false;
  std::vector<save_slot_t>& table = slot_table();
  if (!table[source].present) return false;
  if (source == destination) return true;
  const std::wstring body_bak = work_path(L".body.bak"), snap_bak = work_path(L".snap.bak"),
                     snap_wrk = work_path(L".snap.wrk");
  const std::wstring dst_save = slot_file_path(destination), dst_snap = thumbnail_path(destination, L".bmp");
  const save_slot_t old_entry = table[destination];
  // Counts the finished backups, so that a rollback only uses those. Copying back from a backup
  // that was never made would delete the destination, because copy_file_retry treats a missing
  // source that way. For an empty destination slot this is what is wanted: its backup is absent,
  // and the rollback removes whatever was copied in.
  int backed_up = 0;
  bool ok = copy_file_retry(body_bak, dst_save);
  if (ok) backed_up = 1;
  ok = ok && copy_file_retry(snap_bak, dst_snap);
  if (ok) backed_up = 2;
  // The thumbnail carries its slot number inside, so it is renumbered in a work copy before the
  // destination is touched. The source's own file stays as it is. Without a source thumbnail the
  // work file is absent, the renumbering passes, and the destination's old thumbnail is removed.
  ok = ok && copy_file_retry(snap_wrk, thumbnail_path(source, L".bmp"));
  ok = ok && renumber_thumbnail(snap_wrk, destination, source);
  ok = ok && copy_file_retry(dst_save, slot_file_path(source));
  ok = ok && copy_file_retry(dst_snap, snap_wrk);
  if (ok) {
    // The entry changes only after both files are in place, so the table does not announce a copy
    // that failed halfway.
    table[destination] = table[source];
  } else {
    if (backed_up >= 1) copy_file_retry(dst_save, body_bak);
    if (backed_up >= 2) copy_file_retry(dst_snap, snap_bak);
    table[destination] = old_entry;
  }
  delete_file_retry(body_bak);
  delete_file_retry(snap_bak);
  delete_file_retry(snap_wrk);
  return ok;
}

bool exchange_save_slots(int a, int b) {
  if (a < 0 || b < 0 || a >= kFirstAutoSlot || b >= kFirstAutoSlot) return false;
  std::vector<save_slot_t>& table = slot_table();
  // One empty slot is enough to go on, and the exchange is then a move. With a present and b
  // empty, b_body is absent, so copying it to save_a deletes save_a after save_b has received a's
  // data.
  if (!table[a].present && !table[b].present) return false;
  if (a == b) return true;
  const std::wstring a_body = work_path(L".a.body.bak"), b_body = work_path(L".b.body.bak"),
                     a_snap = work_path(L".a.snap.bak"), b_snap = work_path(L".b.snap.bak"),
                     a_wrk = work_path(L".a.snap.wrk"), b_wrk = work_path(L".b.snap.wrk");
  const std::wstring save_a = slot_file_path(a), save_b = slot_file_path(b);
  const std::wstring snap_a = thumbnail_path(a, L".bmp"), snap_b = thumbnail_path(b, L".bmp");
  const save_slot_t entry_a = table[a], entry_b = table[b];
  // Counts the backups in the order b's save, a's save, b's thumbnail, a's thumbnail; the rollback
  // tests have to follow the same order. If the third copy fails, the count is 2 and only the two
  // save files are put back.
  int backed_up = 0;
  bool ok = copy_file_retry(b_body, save_b);
  if (ok) backed_up = 1;
  ok = ok && copy_file_retry(a_body, save_a);
  if (ok) backed_up = 2;
  ok = ok && copy_file_retry(b_snap, snap_b);
  if (ok) backed_up = 3;
  ok = ok && copy_file_retry(a_snap, snap_a);
  if (ok) backed_up = 4;
  // The renumbering works on further copies, so the backups keep the old slot numbers and can be
  // put back unchanged.
  ok = ok && copy_file_retry(a_wrk, a_snap) && copy_file_retry(b_wrk, b_snap);
  ok = ok && renumber_thumbnail(a_wrk, b, a) && renumber_thumbnail(b_wrk, a, b);
  ok = ok && copy_file_retry(save_b, a_body) && copy_file_retry(save_a, b_body);
  ok = ok && copy_file_retry(snap_b, a_wrk) && copy_file_retry(snap_a, b_wrk);
  if (ok) {
    table[a] = entry_b;
    table[b] = entry_a;
  } else {
    if (backed_up >= 1) copy_file_retry(save_b, b_body);
    if (backed_up >= 2) copy_file_retry(save_a, a_body);
    if (backed_up >= 3) copy_file_retry(snap_b, b_snap);
    if (backed_up >= 4) copy_file_retry(snap_a, a_snap);
    table[a] = entry_a;
    table[b] = entry_b;
  }
  for (const std::wstring* p : {&a_body, &b_body, &a_snap, &b_snap, &a_wrk, &b_wrk}) delete_file_retry(*p);
  return ok;
}

bool delete_save_slot(int slot) {
  if (slot < 0 || slot >= kFirstAutoSlot) return false;
  const std::wstring path = slot_file_path(slot);
  if (const std::uint32_t error = delete_file_retry(path); error != 0) {
    LogPrintfW(L"saveload:DeleteSlot: error. %lu \"%ls\"", static_cast<unsigned long>(error), path.c_str());
    return false;
  }
  // The result is not used: with the save file gone the slot is marked empty even if its thumbnail
  // could not be removed.
  delete_thumbnail(slot);
  slot_table()[slot].present = 0;
  return true;
}

bool recover_interrupt_save() {
  // Save file numbers are one above the slot index here, the same step thumbnail_path makes.
  const std::wstring save = save_file_path(kInterruptSlot + 1);
  const std::wstring consumed = save_file_path(kConsumedInterruptNumber);
  // Temporary and work files of a run that was killed while saving.
  const std::size_t slash = save.find_last_of(L"/\\");
  if (slash != std::wstring::npos) {
    const std::wstring folder = save.substr(0, slash);
    for (const sys::DirEntry& e : sys::ListDirectory(folder)) {
      if (e.is_directory) continue;
      const std::wstring& n = e.name;
      // "vrn" and ".tmp" take 7 characters, so a longer name has at least one between them and the
      // two can't overlap.
      const bool temp = n.size() > 7 && n.compare(0, 3, L"vrn") == 0 && n.compare(n.size() - 4, 4, L".tmp") == 0;
      // The work files of copy and exchange. A save112 file without .bak or .wrk in its name is
      // left alone.
      const bool work = n.rfind(L"save112.", 0) == 0 &&
                        (n.find(L".bak") != std::wstring::npos || n.find(L".wrk") != std::wstring::npos);
      if (temp || work) sys::DeleteFile(folder + L"/" + n);
    }
  }
  // An interrupt save that is still there wins, and the consumed one is then left as it is.
  if (!sys::FileExists(save) && sys::FileExists(consumed)) {
    if (copy_file_retry(save, consumed)) {
      // Removed only after the copy worked, so a failed attempt keeps the consumed save for the
      // next call.
      delete_file_retry(consumed);
      delete_thumbnail(kInterruptSlot);
      load_slot_headers(true);
    }
  }
  return true;
}

}  // namespace varune::data
