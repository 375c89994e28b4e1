/*
 * Answers questions about the processor, memory, system, language and drives from /proc, /sys,
 * os-release and libc calls, in the terms of a Windows-like machine where the root file system is
 * one lettered drive. Callers reach these answers through CurrentMachineInfo, which returns the
 * object installed by SetMachineInfo or, when there is none, one shared real MachineInfo. The
 * facts are gathered anew at each call; the installed pointer is the only state kept here.
 */
#include "sys/system_info.h"

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
// Defined as 0 or 1 on both branches, because HasCpuid uses it as a value and not only in #if.
#define VARUNE_HAVE_CPUID 1
#else
#define VARUNE_HAVE_CPUID 0
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "sys/codepage.h"
#include "sys/file.h"

namespace sys {

namespace {

constexpr int kSystemDriveIndex = 2;  // C:
// The x86-64 user address space.
constexpr std::uint64_t kUserAddressSpace = std::uint64_t{1} << 47;

// Reads to the end of the stream without asking for a size, since /proc files report 0. A file
// that cannot be opened gives the same empty string as an empty one.
std::string read_small_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// "key: value kB" lines of /proc files, in bytes; false when the key is missing.
bool proc_kb(const std::string& text, const char* key, std::uint64_t* bytes) {
  // Matching from the line start with the colon keeps a longer key with the same beginning out.
  // "MemTotal: 2048 kB" gives 2097152. On failure *bytes is unchanged, which Memory relies on for
  // its defaults.
  std::string want = std::string(key) + ":";
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, want.size(), want) != 0) continue;
    unsigned long long kb = 0;
    if (std::sscanf(line.c_str() + want.size(), "%llu", &kb) != 1) return false;
    *bytes = static_cast<std::uint64_t>(kb) * 1024u;
    return true;
  }
  return false;
}

// A value of os-release, without its quotes.
std::string os_release_value(const std::string& text, const char* key) {
  // Compared at the line start, so "NAME" does not match a PRETTY_NAME line.
  std::string want = std::string(key) + "=";
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, want.size(), want) != 0) continue;
    std::string v = line.substr(want.size());
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
      // A backslash is dropped and the next character kept as it is; a lone one at the very end
      // stays.
      if (v[i] == '\\' && i + 1 < v.size()) ++i;
      out.push_back(v[i]);
    }
    return out;
  }
  return {};
}

// The raw monotonic clock is not slewed by time adjustment, which would distort the frequency
// measurement.
std::int64_t now_ns() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

#if VARUNE_HAVE_CPUID
// The time-stamp counter after CPUID, so earlier instructions are done.
std::uint64_t read_tsc() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // The register results are not used; CPUID is here only for its serialising effect.
  __cpuid(0, a, b, c, d);
  return __rdtsc();
}
#endif

// False also when either path cannot be examined.
bool same_device(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// The file-system type that /proc/mounts gives for a mount point (the last
// mount there wins, as it covers the earlier ones).
std::string mount_type(const std::string& mount_point) {
  std::istringstream in(read_small_file("/proc/mounts"));
  std::string device, point, type, rest;
  std::string found;
  // getline takes the remaining fields, so the next round starts at a device name. Spaces inside a
  // mount point are written as octal escapes there, so splitting on blanks holds.
  while (in >> device >> point >> type && std::getline(in, rest)) {
    if (point == mount_point) found = type;
  }
  return found;
}

// Built on first use, so it is ready even for a caller that runs during static initialisation.
const MachineInfo& real_machine() {
  static const MachineInfo real;
  return real;
}

// Null stands for the real machine. The pointer is not owned.
std::atomic<const MachineInfo*> g_machine{nullptr};

}  // namespace

bool MachineInfo::HasCpuid() const { return VARUNE_HAVE_CPUID != 0; }

CpuidRegs MachineInfo::Cpuid(std::uint32_t leaf, std::uint32_t subleaf) const {
  CpuidRegs r;
#if VARUNE_HAVE_CPUID
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#else
  (void)leaf;
  (void)subleaf;
#endif
  return r;
}

bool MachineInfo::AffinityMask(std::uint64_t* mask) const {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) return false;
  // Bit i stands for processor i: processors 0 and 2 give 5. Processors from 64 up do not fit and
  // are left out. *mask is written only on success.
  std::uint64_t m = 0;
  for (int i = 0; i < 64 && i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) m |= std::uint64_t{1} << i;
  *mask = m;
  return true;
}

std::uint32_t MachineInfo::PhysicalCores() const {
  // Core numbers repeat between packages, so the pair is counted. Two hardware threads with
  // package 0 and core 0 add one entry. Processors without a readable core_id are skipped, and the
  // result is 0 when none has one.
  std::set<std::pair<std::string, std::string>> cores;
  long n = ::sysconf(_SC_NPROCESSORS_CONF);
  for (long i = 0; i < n; ++i) {
    std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(i) + "/topology/";
    std::string package = read_small_file((base + "physical_package_id").c_str());
    std::string core = read_small_file((base + "core_id").c_str());
    if (core.empty()) continue;
    cores.emplace(package, core);
  }
  return static_cast<std::uint32_t>(cores.size());
}

std::uint32_t MachineInfo::LogicalProcessors() const {
  long n = ::sysconf(_SC_NPROCESSORS_CONF);
  return n > 0 ? static_cast<std::uint32_t>(n) : 1u;
}

// Counts time-stamp ticks over at least half a millisecond by busy waiting. With 1,500,000 ticks
// in 500 microseconds the result is 300000, that is 3 GHz in units of 10 kHz. 0 means it could not
// be measured.
std::uint32_t MachineInfo::MeasureCpuFrequency() const {
#if VARUNE_HAVE_CPUID
  // Pin the thread to the lowest processor it may run on, so that both
  // counter reads come from one time-stamp counter.
  cpu_set_t old_set;
  CPU_ZERO(&old_set);
  const bool pinned = ::pthread_getaffinity_np(::pthread_self(), sizeof(old_set), &old_set) == 0;
  if (pinned) {
    for (int i = 0; i < CPU_SETSIZE; ++i) {
      if (!CPU_ISSET(i, &old_set)) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(i, &one);
      ::pthread_setaffinity_np(::pthread_self(), sizeof(one), &one);
      break;
    }
  }
  ::sched_yield();
  std::int64_t t0 = now_ns();
  std::uint64_t c0 = read_tsc();
  std::int64_t t1 = t0;
  std::uint64_t c1 = c0;
  // Clock and counter are read in the same order as at the start, so the delay between the two
  // reads largely cancels out.
  while (t1 - t0 < 500000) {
    t1 = now_ns();
    c1 = read_tsc();
  }
  // Gives the thread back its former processors; this has to come before the returns below.
  if (pinned) ::pthread_setaffinity_np(::pthread_self(), sizeof(old_set), &old_set);
  // cycles per microsecond × 100 = units of 10 kHz.
  std::uint64_t elapsed_us = static_cast<std::uint64_t>(t1 - t0) / 1000u;
  // Prevents a division by zero and, if the counter did not advance, an unsigned wrap in the
  // difference.
  if (elapsed_us == 0 || c1 <= c0) return 0;
  std::uint64_t value = (c1 - c0) * 100u / elapsed_us;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFu));
#else
  return 0;
#endif
}

OsFacts MachineInfo::Os() const {
  OsFacts facts;
  std::string release = read_small_file("/etc/os-release");
  // The fallback is used when the first file is absent or empty.
  if (release.empty()) release = read_small_file("/usr/lib/os-release");
  facts.name = os_release_value(release, "PRETTY_NAME");
  if (facts.name.empty()) facts.name = os_release_value(release, "NAME");
  struct utsname u;
  if (::uname(&u) == 0) {
    facts.kernel = u.sysname;
    facts.release = u.release;
    facts.machine = u.machine;
  }
  return facts;
}

std::string MachineInfo::UserLanguage() const {
  std::string locale;
  // The first variable that is not empty wins, in the precedence POSIX gives them.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = GetEnv(var);
    if (!locale.empty()) break;
  }
  // Cuts encoding and modifier: "ja_JP.UTF-8" becomes "ja_JP". Without either, find_first_of gives
  // npos and the whole text stays.
  locale = locale.substr(0, locale.find_first_of(".@"));
  return locale.empty() ? std::string("C") : locale;
}

namespace {

struct LanguageRow {
  const char* code;  // language, or language_REGION
  const char* name;
};

// Names in their own language, regions as that language calls them.
constexpr LanguageRow kLanguages[] = {
    {"en", "English"},          {"en_US", "English (United States)"}, {"en_GB", "English (United Kingdom)"},
    {"en_AU", "English (Australia)"}, {"en_CA", "English (Canada)"}, {"en_IE", "English (Ireland)"},
    {"en_IN", "English (India)"}, {"en_NZ", "English (New Zealand)"},
    {"ja", "日本語"},             {"ja_JP", "日本語 (日本)"},
    {"de", "Deutsch"},          {"de_DE", "Deutsch (Deutschland)"}, {"de_AT", "Deutsch (Österreich)"},
    {"de_CH", "Deutsch (Schweiz)"},
    {"fr", "français"},         {"fr_FR", "français (France)"},     {"fr_BE", "français (Belgique)"},
    {"fr_CA", "français (Canada)"}, {"fr_CH", "français (Suisse)"},
    {"es", "español"},          {"es_ES", "español (España)"},      {"es_MX", "español (México)"},
    {"it", "italiano"},         {"it_IT", "italiano (Italia)"},
    {"pt", "português"},        {"pt_BR", "português (Brasil)"},    {"pt_PT", "português (Portugal)"},
    {"nl", "Nederlands"},       {"nl_NL", "Nederlands (Nederland)"}, {"nl_BE", "Nederlands (België)"},
    {"pl", "polski"},           {"pl_PL", "polski (Polska)"},
    {"sv", "svenska"},          {"sv_SE", "svenska (Sverige)"},
    {"ru", "русский"},          {"ru_RU", "русский (Россия)"},
    {"zh", "中文"},             {"zh_CN", "中文 (中国)"},           {"zh_TW", "中文 (台灣)"},
    {"ko", "한국어"},           {"ko_KR", "한국어 (대한민국)"},
};

// The match is exact, including case. The result points to a string literal and stays valid for
// the whole run.
const char* find_language(std::string_view code) {
  for (const LanguageRow& row : kLanguages) {
    if (code == row.code) return row.name;
  }
  return nullptr;
}

}  // namespace

std::string LanguageName(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  // The "en_US" row must stay in the table: a null result here would be turned into a std::string.
  if (locale.empty() || locale == "C" || locale == "POSIX") return find_language("en_US");
  if (const char* name = find_language(locale)) return name;
  const std::size_t bar = locale.find('_');
  // A known language with an unlisted region keeps the region code: "de_LU" gives "Deutsch (LU)".
  // An unknown language falls through and is returned as its code.
  if (const char* language = find_language(locale.substr(0, bar))) {
    if (bar == std::string_view::npos) return language;
    return std::string(language) + " (" + std::string(locale.substr(bar + 1)) + ")";
  }
  return std::string(locale);
}

// Fills a local and copies it out at the end, so *facts is untouched on failure. sysinfo serves
// only when MemTotal cannot be read.
bool MachineInfo::Memory(MemoryFacts* facts) const {
  MemoryFacts m;
  std::string meminfo = read_small_file("/proc/meminfo");
  if (!proc_kb(meminfo, "MemTotal", &m.total_physical)) {
    struct sysinfo si;
    if (::sysinfo(&si) != 0) return false;
    // sysinfo counts in units of mem_unit bytes. Widening before the multiplication avoids
    // overflow where unsigned long has 32 bits.
    m.total_physical = static_cast<std::uint64_t>(si.totalram) * si.mem_unit;
    m.available_physical = static_cast<std::uint64_t>(si.freeram + si.bufferram) * si.mem_unit;
    m.total_swap = static_cast<std::uint64_t>(si.totalswap) * si.mem_unit;
    m.available_swap = static_cast<std::uint64_t>(si.freeswap) * si.mem_unit;
  } else {
    // Kernels without MemAvailable fall back to MemFree, which leaves out reclaimable cache and so
    // reads lower.
    if (!proc_kb(meminfo, "MemAvailable", &m.available_physical)) proc_kb(meminfo, "MemFree", &m.available_physical);
    proc_kb(meminfo, "SwapTotal", &m.total_swap);
    proc_kb(meminfo, "SwapFree", &m.available_swap);
  }
  m.total_virtual = kUserAddressSpace;
  std::uint64_t mapped = 0;
  proc_kb(read_small_file("/proc/self/status"), "VmSize", &mapped);
  // If VmSize cannot be read, mapped stays 0 and the whole address space counts as available. The
  // comparison prevents an unsigned wrap.
  m.available_virtual = mapped < m.total_virtual ? m.total_virtual - mapped : 0;
  *facts = m;
  return true;
}

// One bit per drive letter, A being bit 0, so the single drive gives 1 << 2 = 4. 0 when the root
// file system cannot be queried.
std::uint32_t MachineInfo::LogicalDrives() const {
  struct statvfs vfs;
  return ::statvfs("/", &vfs) == 0 ? (1u << kSystemDriveIndex) : 0u;
}

DriveFacts MachineInfo::Drive(int index) const {
  DriveFacts d;
  struct statvfs vfs;
  // Other indexes, and a failed query, get the default DriveFacts.
  if (index != kSystemDriveIndex || ::statvfs("/", &vfs) != 0) return d;
  d.type = DRIVE_FIXED;
  // f_bavail leaves out blocks reserved for root, so free_bytes is what an ordinary user can fill.
  // Both counts are in f_frsize units: 1000 blocks of 4096 give 4096000 bytes.
  d.free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  d.total_bytes = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  d.file_system = mount_type("/");
  return d;
}

int MachineInfo::SystemDrive() const { return kSystemDriveIndex; }

// -1 when the temporary folder is on another file system, such as a tmpfs, because only the root
// one has a drive index.
int MachineInfo::TempDrive() const {
  std::string temp = WideToUtf8(TempFolder());
  return !temp.empty() && same_device(temp, "/") ? kSystemDriveIndex : -1;
}

bool MachineInfo::HasPageFile(int /*index*/) const { return false; }

const MachineInfo& CurrentMachineInfo() {
  const MachineInfo* m = g_machine.load();
  return m ? *m : real_machine();
}

// Returns the previous pointer, null for the real machine, so a caller can restore it later. The
// object must outlive its use, as references from CurrentMachineInfo point straight at it.
const MachineInfo* SetMachineInfo(const MachineInfo* info) { return g_machine.exchange(info); }

}  // namespace sys
