#pragma once
// Facts about the machine for the start-up report: the processor (CPUID,
// time-stamp counter, affinity, cores), the operating system, the user's
// language, memory and the file system that stands for the system drive.
// Every reader sits behind MachineInfo, which tests replace.
#include <cstdint>
#include <string>
#include <string_view>

namespace sys {

struct CpuidRegs {
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
};

// The pieces the operating-system text is made of.
struct OsFacts {
  std::string name;       // os-release PRETTY_NAME (else NAME), or empty
  std::string kernel;     // uname: system name ("Linux")
  std::string release;    // uname: kernel release ("6.1.0-18-amd64")
  std::string machine;    // uname: architecture ("x86_64")
};

struct MemoryFacts {
  std::uint64_t total_physical = 0;
  std::uint64_t available_physical = 0;
  std::uint64_t total_swap = 0;
  std::uint64_t available_swap = 0;
  std::uint64_t total_virtual = 0;      // the user address space
  std::uint64_t available_virtual = 0;  // what this process has not mapped
};

// GetDriveType values.
constexpr std::uint32_t DRIVE_UNKNOWN = 0;
constexpr std::uint32_t DRIVE_NO_ROOT_DIR = 1;
constexpr std::uint32_t DRIVE_REMOVABLE = 2;
constexpr std::uint32_t DRIVE_FIXED = 3;
constexpr std::uint32_t DRIVE_REMOTE = 4;
constexpr std::uint32_t DRIVE_CDROM = 5;
constexpr std::uint32_t DRIVE_RAMDISK = 6;

struct DriveFacts {
  std::uint32_t type = DRIVE_NO_ROOT_DIR;
  std::uint64_t free_bytes = 0;   // free to this user
  std::uint64_t total_bytes = 0;
  std::string label;
  std::string file_system;
};

// The machine as the report sees it. Linux has no drive letters: the root
// file system stands for drive C:, which holds the system (and the
// temporary folder when that lies on it).
class MachineInfo {
 public:
  virtual ~MachineInfo() = default;
  // False on processors without the CPUID instruction.
  virtual bool HasCpuid() const;
  virtual CpuidRegs Cpuid(std::uint32_t leaf, std::uint32_t subleaf) const;
  // The process affinity mask (first 64 processors); false when unreadable.
  virtual bool AffinityMask(std::uint64_t* mask) const;
  // Processor cores (distinct package and core ids); 0 when unknown.
  virtual std::uint32_t PhysicalCores() const;
  // Processors the system has.
  virtual std::uint32_t LogicalProcessors() const;
  // The time-stamp counter's rate in units of 10 kHz, measured over at
  // least 500 µs on the lowest processor of the affinity mask; 0 when it
  // cannot be measured.
  virtual std::uint32_t MeasureCpuFrequency() const;
  virtual OsFacts Os() const;
  // The user's locale name ("ja_JP"); "C" when none is set.
  virtual std::string UserLanguage() const;
  virtual bool Memory(MemoryFacts* facts) const;
  // Bit n: drive letter 'A' + n exists.
  virtual std::uint32_t LogicalDrives() const;
  virtual DriveFacts Drive(int index) const;
  // Drive indexes (0 = A) of the system and the temporary folder; -1: none.
  virtual int SystemDrive() const;
  virtual int TempDrive() const;
  // True when the drive holds a page file.
  virtual bool HasPageFile(int index) const;
};

// The name of a locale's language as the system shows it, in that language
// ("ja_JP" -> "日本語 (日本)", UTF-8), as VerLanguageName does for a
// language id. The locale is as in LANG ("de_AT.UTF-8@euro"); "C", "POSIX"
// and none are US English. A known language in an unknown region keeps the
// region's code ("Deutsch (LU)"); an unknown language gives the locale name.
std::string LanguageName(std::string_view locale);

// The machine the report reads: the real one unless a test set another.
const MachineInfo& CurrentMachineInfo();
// Test seam: replaces the machine (null restores the real one); returns the
// previous replacement.
const MachineInfo* SetMachineInfo(const MachineInfo* info);

}  // namespace sys
