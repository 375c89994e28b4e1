#pragma once
// The environment record and the "[Information]" block of the log: the
// processor, the operating system, the user's language, memory and drives.
// The first call of GetEnvironmentInfo fills the record and writes the
// block; later calls return the same record.
#include <cstdint>
#include <string>

// Operating-system flags of the record.
constexpr std::uint32_t kOsVistaOrLater = 1u << 0;
constexpr std::uint32_t kOs7OrLater = 1u << 1;
constexpr std::uint32_t kOs8OrLater = 1u << 2;
constexpr std::uint32_t kOs81OrLater = 1u << 3;
constexpr std::uint32_t kOs10OrLater = 1u << 4;

// Drive word flags (low 16 bits); bit 16 marks a present drive.
constexpr std::uint32_t kDriveFixed = 1u << 0;
constexpr std::uint32_t kDriveWindows = 1u << 1;
constexpr std::uint32_t kDriveTemporary = 1u << 2;
constexpr std::uint32_t kDrivePageFile = 1u << 3;
constexpr std::uint32_t kDrivePresent = 1u << 16;

// MEMORYSTATUSEX.
struct MemoryStatus {
  std::uint32_t length = 0;
  std::uint32_t memory_load = 0;  // percent in use
  std::uint64_t total_physical = 0;
  std::uint64_t available_physical = 0;
  std::uint64_t total_page_file = 0;
  std::uint64_t available_page_file = 0;
  std::uint64_t total_virtual = 0;
  std::uint64_t available_virtual = 0;
  std::uint64_t available_extended_virtual = 0;
};
static_assert(sizeof(MemoryStatus) == 64);

struct EnvironmentInfo {
  std::uint32_t size = 0;
  std::uint32_t feature_edx = 0;           // CPUID 1 EDX
  std::uint32_t feature_ecx = 0;           // CPUID 1 ECX
  std::uint32_t feature_leaf7_ebx = 0;     // CPUID 7.0 EBX
  std::uint32_t extended_edx = 0;          // CPUID 0x80000001 EDX
  std::uint32_t extended_ecx = 0;          // CPUID 0x80000001 ECX
  std::uint32_t frequency = 0;             // units of 10 kHz
  std::uint32_t brand_index = 0;           // CPUID 1 EBX low byte
  char vendor[16] = {};
  char processor_name[64] = {};
  std::uint32_t logical_threads = 0;       // consecutive affinity bits from bit 0
  std::uint32_t physical_cores = 0;
  std::uint32_t logical_processors = 0;
  std::uint32_t os_flags = 0;
  char os_text[256] = {};
  char user_language[32] = {};
  MemoryStatus memory;
  std::uint32_t drives[26] = {};
};
static_assert(sizeof(EnvironmentInfo) == 584);

// The record; the first call fills it and writes the report to the log.
const EnvironmentInfo& GetEnvironmentInfo();

// Total physical memory in bytes.
std::uint64_t GetTotalPhysicalMemory();
// The large-memory flag of texture loading, the battle and the shell: 1 GiB
// of physical memory or more (read from the machine facts at each call).
bool IsLargeMemory();

struct DriveInfo {
  std::uint32_t type = 0;  // GetDriveType value
  std::uint64_t free_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::string label;
  std::string file_system;
};
// Drive 0..25 ("A:\" to "Z:\"); sizes, label and file system only for
// fixed and RAM drives.
DriveInfo ReadDriveInfo(int drive_index);

// Logical threads from an affinity mask: bit 0 and the set bits that
// follow it without a gap, at most 32.
std::uint32_t CountLogicalThreads(std::uint64_t mask);

// The composed processor name used when the processor has no brand string:
// vendor index (0 Intel, 1 AMD, ... 11 unknown), signature fields and the
// brand index.
std::string ComposeProcessorName(int vendor_index, unsigned type, unsigned family, unsigned model,
                                 unsigned brand_index);
// Index of a 12-character vendor id in the vendor table (11: unknown).
int VendorIndex(const char* vendor_id);

// Test seam: forgets the record, so that the next call fills it again.
void ResetEnvironmentInfoForTest();
