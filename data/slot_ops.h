#pragma once
// Copying, exchanging and deleting save slots (save file, thumbnail and
// slot-table entry together), with retries on sharing errors and backups
// that are put back on failure, and the start-up recovery of a consumed
// interrupt save. Every file written here goes through a temporary file,
// synced and renamed.
#include <cstdint>
#include <string>

namespace varune::data {

// 0 on success (a missing file too); 3 for an empty path; else the error.
std::uint32_t delete_file_retry(const std::wstring& path);
// Copies through a temporary file and a rename. A missing source removes
// the destination.
bool copy_file_retry(const std::wstring& destination, const std::wstring& source);

bool copy_save_slot(int destination, int source);
bool exchange_save_slots(int a, int b);
// A delete the file system refuses leaves the slot and logs one line.
bool delete_save_slot(int slot);
// Puts a consumed interrupt save back and removes temporary files that a
// killed save left in the save folder.
bool recover_interrupt_save();

// Test seam: a hook asked before every file step with the path; it returns
// 0 to let the step run or an error (32: sharing violation) to fail it.
using file_step_hook_t = std::uint32_t (*)(const std::wstring& path);
file_step_hook_t set_file_step_hook(file_step_hook_t hook);
// Test seam: the wait between attempts (default 50 ms).
using retry_sleep_t = void (*)(unsigned milliseconds);
retry_sleep_t set_retry_sleep(retry_sleep_t sleep);

}  // namespace varune::data
