/*
 * Collects a description of the machine (processor, thread counts, operating system, language,
 * memory, drives) and logs it line by line while filling a record. GetEnvironmentInfo runs fill
 * once under a mutex and from then on hands out the same global record. fill resets that record,
 * then calls helpers that read sys::MachineInfo and store their results in it. Their order
 * matters: report_counts prints numbers that fill and report_processor set before it. The total
 * memory and single drive queries bypass the record and ask the machine anew at each call.
 */
#include "platform/environment.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/log.h"
#include "platform/system_library.h"
#include "sys/codepage.h"
#include "sys/system_info.h"

namespace {

constexpr int kIntel = 0;
constexpr int kAmd = 1;
constexpr int kUnknownVendor = 11;

struct Vendor {
  const char* id;
  const char* display;
};
// A row's position is the vendor number, which kIntel, kAmd and the first column of kModels also
// use, so moving a row means renumbering those. The last row sits at kUnknownVendor; its null id
// is never compared, only its display text is used.
constexpr Vendor kVendors[] = {
    {"GenuineIntel", "Intel "},       {"AuthenticAMD", "AMD "},
    {"CyrixInstead", "Cyrix "},       {"CentaurHauls", "IDT/Centaur "},
    {"RiseRiseRise", "Rise "},        {"NexGenDriven", "NexGen "},
    {"GenuineTMx86", "Transmeta "},   {"UMC UMC UMC ", "UMC "},
    {"SiS SiS SiS ", "SiS "},         {"Geode by NSC", "National Semiconductor "},
    {"VIA VIA VIA ", "VIA Technologies "}, {nullptr, "Unknown "},
};
static_assert(sizeof(kVendors) / sizeof(kVendors[0]) == kUnknownVendor + 1);

// model_bound is an inclusive upper limit and the first fitting row wins, so the rows of one
// vendor and family must stay in ascending order. Vendor 0, family 6, model 4 passes the bounds 1
// and 3 and stops at 5, "PentiumII or Celeron or Xeon".
struct ModelRow {
  int vendor;
  unsigned family;
  unsigned model_bound;
  const char* name;
};
// Searched in order; the closing row ends the search.
constexpr ModelRow kModels[] = {
    {0, 4, 1, "Intel486(tm) DX"},
    {0, 4, 2, "Intel486 SX"},
    {0, 4, 3, "IntelDX2"},
    {0, 4, 4, "Intel486SL"},
    {0, 4, 5, "IntelSX2"},
    {0, 4, 7, "Write-Back Enhanced IntelDX2"},
    {0, 4, 8, "IntelDX4"},
    {0, 5, 3, "Pentium"},
    {0, 5, 4, "Pentium with MMX technology"},
    {0, 6, 1, "Pentium Pro"},
    {0, 6, 3, "PentiumII"},
    {0, 6, 5, "PentiumII or Celeron or Xeon"},
    {0, 6, 6, "Celeron w/128KB L2"},
    {0, 6, 7, "PentiumIII or Xeon"},
    {0, 6, 8, "PentiumIII or Xeon or Celeron"},
    {0, 6, 10, "PentiumIII Xeon"},
    {0, 6, 11, "PentiumIII"},
    {0, 15, 2, "Pentium4"},
    {1, 4, 15, "Am486 or Am5x86"},
    {1, 5, 3, "K5"},
    {1, 5, 7, "K6"},
    {1, 5, 8, "K6-2"},
    {1, 5, 9, "K6-III"},
    {1, 6, 0, "K7 ES"},
    {1, 6, 2, "Athlon"},
    {1, 6, 3, "Dulon"},
    {1, 6, 6, "Athlon"},
    {1, 6, 7, "Dulon"},
    {2, 4, 4, "MediaGX"},
    {2, 5, 2, "6x86"},
    {2, 5, 4, "GXm"},
    {2, 6, 0, "6x86MX or MII"},
    {2, 6, 5, "III"},
    {3, 5, 4, "WinChip C6"},
    {3, 5, 8, "WinChip 2"},
    {3, 5, 9, "WinChip 3"},
    {4, 5, 2, "mP6"},
    {4, 5, 9, "mP6-II"},
    {5, 5, 0, "Nx586"},
    {6, 5, 15, "Crusoe"},
    {6, 15, 2, "Efficeon"},
    {6, 15, 3, "Efficeon"},
    {11, 0, 0, "Unknown"},
};
static_assert(sizeof(kModels) / sizeof(kModels[0]) == 43);

// CPUID 1 EBX low byte → name; null for none.
const char* brand_name(unsigned index) {
  switch (index) {
    case 1: return "Celeron";
    case 2: return "PentiumIII";
    case 3: return "PentiumIII Xeon or Celeron";
    case 4: return "PentiumIII";
    case 6: return "PentiumIII mobile";
    case 7: return "Celeron mobile";
    case 8:
    case 9:
    case 10: return "Pentium4";
    case 11:
    case 14: return "Pentium4 Xeon";
    default: return nullptr;
  }
}

// n must be 0 to 31; a larger shift of a 32-bit value is undefined.
bool bit(std::uint32_t value, int n) { return ((value >> n) & 1u) != 0; }

// Copies text into a fixed field, cut to fit with a terminator.
template <std::size_t N>
void set_field(char (&field)[N], const std::string& text) {
  std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[1024];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(buf, sizeof(buf), fmt, args);
  va_end(args);
  // vsnprintf returns the length the whole text would have had, so it is limited to the 1023
  // characters that buf really holds; a negative result (a formatting error) gives an empty
  // string.
  return std::string(buf, n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof(buf) - 1));
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Leading and trailing white space removed, and inside a run of white space
// every character but the last.
std::string clean_brand(const std::string& raw) {
  std::size_t begin = 0, end = raw.size();
  while (begin < end && is_space(raw[begin])) ++begin;
  while (end > begin && is_space(raw[end - 1])) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    // A white-space character is dropped when another follows it, so a tab and then a space leave
    // the space. The trimming above guarantees that the last character kept is not white space.
    if (is_space(raw[i]) && i + 1 < end && is_space(raw[i + 1])) continue;
    out.push_back(raw[i]);
  }
  return out;
}

// Builds the list in the order of the add calls; every name brings its own trailing space. A leaf
// that was not read has left its feature word without set bits and so adds nothing. Bits of the
// extended leaf that are tested with amd are ignored for other vendors.
std::string feature_names(int vendor, const EnvironmentInfo& info) {
  const std::uint32_t edx = info.feature_edx, ecx = info.feature_ecx, l7 = info.feature_leaf7_ebx;
  const std::uint32_t xedx = info.extended_edx, xecx = info.extended_ecx;
  const bool amd = vendor == kAmd;
  std::string s;
  auto add = [&s](bool on, const char* name) {
    if (on) s += name;
  };
  add(bit(edx, 0), "FPU ");
  add(bit(edx, 4), "TimeStamp ");
  add(amd && bit(xedx, 22), "MMX(AMD) ");
  add(bit(edx, 23), "MMX ");
  add(bit(ecx, 20), "SSE4.2 ");
  add(bit(ecx, 19), "SSE4.1 ");
  add(amd && bit(xecx, 6), "SSE4A ");
  add(bit(ecx, 9), "SSSE3 ");
  add(bit(ecx, 0), "SSE3 ");
  add(bit(edx, 26), "SSE2 ");
  add(bit(edx, 25), "SSE ");
  add(bit(l7, 16), "AVX-512 ");
  add(bit(l7, 5), "AVX2 ");
  add(bit(ecx, 28), "AVX ");
  add(bit(l7, 8), "BMI2 ");
  add(bit(l7, 3), "BMI1 ");
  add(bit(ecx, 12), "FMA ");
  add(amd && bit(xecx, 16), "FMA4 ");
  // The same bit, 29 of the extended edx, is named differently for each vendor group, so exactly
  // one of the three branches may report it.
  if (vendor == kIntel) {
    add(bit(xedx, 29), "Intel64 ");
  } else if (amd) {
    add(bit(xedx, 30), "3DNow!(Ex) ");
    add(bit(xedx, 31), "3DNow! ");
    add(bit(xecx, 8), "3DNowPrefetch ");
    add(bit(xedx, 29), "AMD64 ");
  } else {
    add(bit(xedx, 29), "x86-64 ");
  }
  return s;
}

// Fills the processor part of the record and logs it. Without CPUID it returns at once: no CPU
// line is written, and the core and processor counts keep the values from the reset in fill.
void report_processor(const sys::MachineInfo& machine, EnvironmentInfo& info) {
  if (!machine.HasCpuid()) return;
  sys::CpuidRegs r = machine.Cpuid(0, 0);
  const std::uint32_t max_leaf = r.eax;
  char vendor_id[13] = {};
  // The twelve letters come in the register order ebx, edx, ecx: "Genu", "ineI", "ntel". The
  // thirteenth byte of vendor_id stays 0 and is copied along as the terminator, so info.vendor
  // needs room for 13 bytes.
  std::memcpy(vendor_id, &r.ebx, 4);
  std::memcpy(vendor_id + 4, &r.edx, 4);
  std::memcpy(vendor_id + 8, &r.ecx, 4);
  std::memcpy(info.vendor, vendor_id, sizeof(vendor_id));

  std::uint32_t signature = 0;
  if (max_leaf >= 1) {
    r = machine.Cpuid(1, 0);
    signature = r.eax;
    info.brand_index = r.ebx & 0xFF;
    info.feature_edx = r.edx;
    info.feature_ecx = r.ecx;
  }
  // A leaf may be asked for only up to the reported maximum, since a processor can answer a higher
  // number with data of another leaf, which would then be read as feature bits.
  if (max_leaf >= 7) info.feature_leaf7_ebx = machine.Cpuid(7, 0).ebx;
  const std::uint32_t max_extended = machine.Cpuid(0x80000000u, 0).eax;
  if (max_extended >= 0x80000001u) {
    r = machine.Cpuid(0x80000001u, 0);
    info.extended_edx = r.edx;
    info.extended_ecx = r.ecx;
  }
  std::string brand;
  if (max_extended >= 0x80000004u) {
    // Three leaves of 16 bytes each plus a final 0, so that a text using all 48 bytes still ends.
    // The conversion to std::string stops at the first 0.
    char raw[49] = {};
    for (std::uint32_t i = 0; i < 3; ++i) {
      r = machine.Cpuid(0x80000002u + i, 0);
      std::memcpy(raw + i * 16, &r.eax, 4);
      std::memcpy(raw + i * 16 + 4, &r.ebx, 4);
      std::memcpy(raw + i * 16 + 8, &r.ecx, 4);
      std::memcpy(raw + i * 16 + 12, &r.edx, 4);
    }
    brand = clean_brand(raw);
  }

  const int vendor = VendorIndex(vendor_id);
  LogPrintf("CPU Vendor:      %s", vendor_id);
  LogPrintf("CPU Feature:     %s", feature_names(vendor, info).c_str());
  // Splits the low 14 bits of the signature: 0x0F29 gives type 0, family 15, model 2, stepping 9.
  // The higher bits are not used.
  const unsigned type = (signature >> 12) & 3, family = (signature >> 8) & 15;
  const unsigned model = (signature >> 4) & 15, stepping = signature & 15;
  LogPrintf("CPU ID:          Type:%02x Family:%02x Model:%02x Stepping:%02x", type, family, model, stepping);
  // The composed name serves only processors that lack the brand text leaves; otherwise the
  // cleaned text from the processor is kept.
  if (max_extended < 0x80000004u) brand = ComposeProcessorName(vendor, type, family, model, info.brand_index);
  set_field(info.processor_name, brand);
  LogPrintf("CPU Detected:    %s", info.processor_name);

  info.physical_cores = std::max<std::uint32_t>(machine.PhysicalCores(), 1);
  info.logical_processors = std::max<std::uint32_t>(machine.LogicalProcessors(), 1);

  // Feature bit 4 is the time stamp counter; without it no frequency is measured or logged.
  if (bit(info.feature_edx, 4)) {
    info.frequency = machine.MeasureCpuFrequency();
    // Counted in hundredths of a MHz: 99999 prints as 999.99MHz, while 320000 prints as 3.20GHz.
    // Further digits are cut, not rounded.
    const unsigned v = info.frequency;
    if (v == 0) {
      // Not measurable: no line.
    } else if (v < 100000) {
      LogPrintf("CPU Frequency:   %u.%02uMHz", v / 100, v % 100);
    } else {
      LogPrintf("CPU Frequency:   %u.%02uGHz", v / 100000, (v / 1000) % 100);
    }
  }
}

// Logs the counts above 1 and writes nothing at all when there are none. The first line printed
// continues the raw label; later ones start with blanks instead.
void report_counts(const EnvironmentInfo& info) {
  const std::uint32_t counts[] = {info.physical_cores, info.logical_threads, info.logical_processors};
  if (std::none_of(std::begin(counts), std::end(counts), [](std::uint32_t c) { return c > 1; })) return;
  LogWriteRawA("CPU Number of    ");
  const char* prefix = "";
  for (int i = 0; i < 3; ++i) {
    const int n = static_cast<int>(counts[i]);
    if (n <= 1) continue;
    if (i == 0) LogPrintf("%sPhysical cores:     %d", prefix, n);
    if (i == 1) LogPrintf("%sLogical threads:    %d", prefix, n);
    if (i == 2) LogPrintf("%sLogical processors: %d", prefix, n);
    prefix = "                 ";
  }
}

// The operating-system text in the order of its parts: name, architecture
// in parentheses, version; parts that are empty are left out.
std::string os_text(const sys::OsFacts& os) {
  auto narrow = [](const std::string& utf8) {
    std::string cp = sys::Utf8ToCp932(utf8);
    // An empty result for non-empty input is taken as a failed conversion; the ASCII characters
    // are then kept and the rest dropped.
    if (cp.empty() && !utf8.empty()) {
      for (char c : utf8)
        if (static_cast<unsigned char>(c) < 0x80) cp.push_back(c);
    }
    return cp;
  };
  // The kernel name stands in for a missing system name. "Linux", "x86_64" and "6.1.0" become
  // "Linux (x86_64) 6.1.0"; the parentheses are added only when there is an architecture to put in
  // them.
  std::string parts[] = {narrow(os.name.empty() ? os.kernel : os.name),
                         os.machine.empty() ? std::string() : "(" + narrow(os.machine) + ")",
                         narrow(os.release)};
  std::string text;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!text.empty()) text.push_back(' ');
    text += p;
  }
  if (text.empty()) text = "Unknown OS Version 0.0.0 ";
  return text.substr(0, 255);
}

void report_drives(const sys::MachineInfo& machine, EnvironmentInfo& info) {
  const int system_drive = machine.SystemDrive();
  const int temp_drive = machine.TempDrive();
  LogWriteRawA("Drive List:     ");
  const std::uint32_t present = machine.LogicalDrives();
  bool first = true;
  // Bit i of the drive mask stands for letter 'A' + i, so bit 2 is C. The same index selects the
  // entry in info.drives, and entries of absent drives are not written.
  for (int i = 0; i < 26; ++i) {
    if (!bit(present, i)) continue;
    // ReadDriveInfo asks sys::CurrentMachineInfo itself, so the machine passed in here must be
    // that same object, as it is when fill calls.
    DriveInfo d = ReadDriveInfo(i);
    const char letter = static_cast<char>('A' + i);
    std::uint32_t word = kDrivePresent;
    if (i == system_drive) word |= kDriveWindows;
    if (i == temp_drive) word |= kDriveTemporary;
    const bool fixed = d.type == sys::DRIVE_FIXED || d.type == sys::DRIVE_RAMDISK;
    if (fixed) {
      word |= kDriveFixed;
      if (machine.HasPageFile(i)) word |= kDrivePageFile;
    }
    info.drives[i] = word;
    std::string marks;
    if (word & kDriveWindows) marks += ", system";
    if (word & kDriveTemporary) marks += ", temporary";
    if (word & kDrivePageFile) marks += ", pagefile";
    const char* prefix = first ? "" : "                ";
    first = false;
    switch (d.type) {
      case sys::DRIVE_REMOVABLE:
        LogPrintf("%s %c: %s%s", prefix, letter, i <= 2 ? "FDD" : "Removable", marks.c_str());
        break;
      case sys::DRIVE_FIXED:
      case sys::DRIVE_RAMDISK:
        // ByteCountText is used twice within one call, so its second result must not overwrite the
        // first before the line is formatted.
        LogPrintf("%s %c: %s %s [%s] %s(free: %s)%s", prefix, letter,
                  d.type == sys::DRIVE_FIXED ? "HDD" : "RAM Drive", d.file_system.c_str(), d.label.c_str(),
                  ByteCountText(d.total_bytes), ByteCountText(d.free_bytes), marks.c_str());
        break;
      case sys::DRIVE_REMOTE: LogPrintf("%s %c: Remote Drive%s", prefix, letter, marks.c_str()); break;
      case sys::DRIVE_CDROM: LogPrintf("%s %c: ODD%s", prefix, letter, marks.c_str()); break;
      default: LogPrintf("%s %c: Unknown Drive%s", prefix, letter, marks.c_str()); break;
    }
  }
  // With no drive listed, the empty print completes the entry begun by the raw label.
  if (first) LogPrintf("%s", "");
}

void fill_memory(const sys::MachineInfo& machine, MemoryStatus* status) {
  sys::MemoryFacts m;
  *status = MemoryStatus{};
  // When the facts cannot be read, the status stays in its reset state and length is not set.
  if (!machine.Memory(&m)) return;
  status->length = sizeof(MemoryStatus);
  status->total_physical = m.total_physical;
  status->available_physical = m.available_physical;
  // The page file figures include physical memory, as in the Windows memory status, where they
  // mean all memory that can be committed and not the swap file alone.
  status->total_page_file = m.total_physical + m.total_swap;
  status->available_page_file = m.available_physical + m.available_swap;
  status->total_virtual = m.total_virtual;
  status->available_virtual = m.available_virtual;
  if (m.total_physical > 0) {
    // The limit keeps the unsigned subtraction from wrapping if more memory is reported available
    // than exists; the load is then 0. With 16 GiB in total and 4 GiB available it is 75.
    std::uint64_t used = m.total_physical - std::min(m.available_physical, m.total_physical);
    status->memory_load = static_cast<std::uint32_t>(used * 100 / m.total_physical);
  }
}

// Guards g_info and g_filled. It is not recursive and is held while fill runs, so nothing called
// from fill may call GetEnvironmentInfo; the helpers get the record as a parameter instead.
std::mutex& info_mutex() {
  static std::mutex m;
  return m;
}
EnvironmentInfo g_info;
bool g_filled = false;

void fill(EnvironmentInfo& info) {
  const sys::MachineInfo& machine = sys::CurrentMachineInfo();
  CallSetDllDirectory("");
  GetKernel32Module();
  info = EnvironmentInfo{};
  info.size = sizeof(EnvironmentInfo);
  std::uint64_t mask = 0;
  // Set here and not in report_processor, so that the count exists without CPUID too; an
  // unreadable affinity mask counts as one thread.
  info.logical_threads = machine.AffinityMask(&mask) ? CountLogicalThreads(mask) : 1;
  LogPrintf("\r\n[Information]");

  report_processor(machine, info);
  report_counts(info);

  // Every flag of the Windows versions: the shell treats this system as
  // the newest one.
  info.os_flags = kOsVistaOrLater | kOs7OrLater | kOs8OrLater | kOs81OrLater | kOs10OrLater;
  set_field(info.os_text, os_text(machine.Os()));
  LogPrintf("OS:              %s", info.os_text);

  // The name goes to the log whole (the record's narrow field holds it in
  // the ANSI code page, cut to 31 characters).
  std::wstring language = sys::Utf8ToWide(sys::LanguageName(machine.UserLanguage()));
  if (language.size() > 31) language.resize(31);
  set_field(info.user_language, sys::WideToCp932(language));
  LogPrintfW(L"User Language:   %ls", language.c_str());

  fill_memory(machine, &info.memory);
  LogPrintf("Memory:          %s", ByteCountText(info.memory.total_physical));

  report_drives(machine, info);
}

}  // namespace

int VendorIndex(const char* vendor_id) {
  if (!vendor_id) return kUnknownVendor;
  // Stops before the closing row, whose id is null. The length test makes the match exact, since
  // strncmp alone would accept a longer text that starts with a known id.
  for (int i = 0; i < kUnknownVendor; ++i)
    if (std::strncmp(kVendors[i].id, vendor_id, 12) == 0 && std::strlen(vendor_id) == 12) return i;
  return kUnknownVendor;
}

std::string ComposeProcessorName(int vendor_index, unsigned type, unsigned family, unsigned model,
                                 unsigned brand_index) {
  // Any number outside the table becomes the unknown vendor, which keeps the kVendors access below
  // within bounds.
  if (vendor_index < 0 || vendor_index > kUnknownVendor) vendor_index = kUnknownVendor;
  const char* name = nullptr;
  for (const ModelRow& row : kModels) {
    // The closing row must not match: vendor 11 with family 0 and model 0 would otherwise take its
    // name as a real model.
    if (&row == &kModels[std::size(kModels) - 1]) break;
    if (row.vendor == vendor_index && row.family == family && row.model_bound >= model) {
      name = row.name;
      break;
    }
  }
  // A brand index of 1 to 15 takes precedence over the table. Vendor 0, family 6, model 8 alone
  // gives "PentiumIII or Xeon or Celeron"; with index 2 the result is "Intel PentiumIII
  // Processor".
  if (brand_index >= 1 && brand_index <= 15) name = brand_name(brand_index);
  const char* display = kVendors[vendor_index].display;
  if (name) {
    static const char* const kTypes[] = {"", " OverDrive", " Dual", " ???"};
    return format("%s%s%s Processor", display, name, kTypes[type & 3]);
  }
  return format("%s Unknown Processor (Type:%02d Family:%d, Model:%d)", display, static_cast<int>(type),
                static_cast<int>(family), static_cast<int>(model));
}

// Counts the unbroken run of set bits from bit 1 upward and takes bit 0 as set: 0x0F gives 4, 0x0D
// gives 1. The result lies between 1 and 32, because the upper half of the mask is not looked at.
std::uint32_t CountLogicalThreads(std::uint64_t mask) {
  std::uint32_t count = 1;
  for (int i = 1; i < 32 && bit(static_cast<std::uint32_t>(mask), i); ++i) ++count;
  return count;
}

const EnvironmentInfo& GetEnvironmentInfo() {
  std::lock_guard<std::mutex> lock(info_mutex());
  if (!g_filled) {
    fill(g_info);
    // Set only after fill has returned, so an exception in it leaves the record unfilled and the
    // next call starts over.
    g_filled = true;
  }
  // The caller reads the record after the lock is released. The reference itself stays valid, but
  // ResetEnvironmentInfoForTest overwrites the object behind it.
  return g_info;
}

std::uint64_t GetTotalPhysicalMemory() {
  sys::MemoryFacts m;
  return sys::CurrentMachineInfo().Memory(&m) ? m.total_physical : 0;
}

// The limit of 1 GiB is inclusive. A failed memory query counts as 0 bytes and so answers false.
bool IsLargeMemory() { return GetTotalPhysicalMemory() >= (1ull << 30); }

DriveInfo ReadDriveInfo(int drive_index) {
  DriveInfo out;
  // An index outside 0 to 25 is answered without asking the machine.
  if (drive_index < 0 || drive_index >= 26) {
    out.type = sys::DRIVE_NO_ROOT_DIR;
    return out;
  }
  sys::DriveFacts d = sys::CurrentMachineInfo().Drive(drive_index);
  out.type = d.type;
  // Only fixed and RAM drives get sizes, label and file system; for other types these fields keep
  // their defaults, so they say nothing about the medium.
  if (d.type == sys::DRIVE_FIXED || d.type == sys::DRIVE_RAMDISK) {
    out.free_bytes = d.free_bytes;
    out.total_bytes = d.total_bytes;
    out.label = sys::Utf8ToCp932(d.label);
    out.file_system = sys::Utf8ToCp932(d.file_system);
  }
  return out;
}

// Makes the next GetEnvironmentInfo query the machine and write the whole log section again.
void ResetEnvironmentInfoForTest() {
  std::lock_guard<std::mutex> lock(info_mutex());
  g_filled = false;
  g_info = EnvironmentInfo{};
}
