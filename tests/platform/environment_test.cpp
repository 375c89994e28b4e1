/*
 * Feeds a scripted machine to the environment report and compares both the debug output and the
 * EnvironmentInfo record with exact expectations. FakeMachine answers processor, system, memory
 * and drive queries from plain fields. The fixture's Report() drops the cached record, installs
 * the fake and triggers a fresh fill, while a debug output hook gathers the text in logged. A
 * changed field therefore reaches the record and the report only through another Report(). One
 * test installs no fake and lets the real machine answer.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "sys/codepage.h"
#include "sys/debug_output.h"
#include "sys/system_info.h"

namespace VARUNE_TEST_NS {

// A machine whose every answer the test sets.
class FakeMachine : public sys::MachineInfo {
 public:
  // Keyed by leaf and subleaf. Entries stay until overwritten, so leaves a test adds by hand
  // survive a later SetProcessor call.
  std::map<std::pair<std::uint32_t, std::uint32_t>, sys::CpuidRegs> leaves;
  bool has_cpuid = true;
  bool affinity_ok = true;
  std::uint64_t affinity = 1;
  std::uint32_t cores = 1, processors = 1, frequency = 0;
  sys::OsFacts os{"Debian GNU/Linux 12 (bookworm)", "Linux", "6.1.0-18-amd64", "x86_64"};
  std::string language = "ja_JP";
  sys::MemoryFacts memory{std::uint64_t{16} << 30, std::uint64_t{4} << 30, 0, 0, std::uint64_t{1} << 47, 0};
  // Bit n stands for the nth letter from A, so bit 2 is C:. The drives map and the system and temp
  // drive numbers use the same index, and -1 matches no drive.
  std::uint32_t drive_mask = 1u << 2;
  std::map<int, sys::DriveFacts> drives{{2, {sys::DRIVE_FIXED, std::uint64_t{20} << 30, std::uint64_t{100} << 30, "", "ext4"}}};
  int system_drive = 2, temp_drive = -1;

  // Vendor, signature, brand index and feature words; a brand string when given.
  void SetProcessor(const char* vendor, std::uint32_t signature, std::uint32_t brand_index, std::uint32_t edx,
                    std::uint32_t ecx, const char* brand = nullptr) {
    sys::CpuidRegs r0;
    r0.eax = 7;
    // CPUID returns the vendor id in the order EBX, EDX, ECX: "Genu", "ineI", "ntel". Twelve bytes
    // are read, so vendor must have at least that many characters.
    std::memcpy(&r0.ebx, vendor, 4);
    std::memcpy(&r0.edx, vendor + 4, 4);
    std::memcpy(&r0.ecx, vendor + 8, 4);
    leaves[{0, 0}] = r0;
    // The values follow the register order EAX, EBX, ECX, EDX, so ecx comes before edx here
    // although the parameters run the other way.
    leaves[{1, 0}] = {signature, brand_index, ecx, edx};
    // EAX gives the highest extended leaf. With a brand it reaches 0x80000004, the last of the
    // three brand leaves. Without one it stops at 0x80000001, which keeps the extended feature
    // bits readable but forces the name to come from the tables.
    leaves[{0x80000000u, 0}] = {brand ? 0x80000004u : 0x80000001u, 0, 0, 0};
    if (brand) {
      // Three leaves of 16 bytes make 48. A shorter brand is padded with zeros, and a longer one
      // is cut, with no terminator left.
      char raw[48] = {};
      std::memcpy(raw, brand, std::min<std::size_t>(std::strlen(brand), 48));
      // For i = 1, bytes 16 to 31 go into leaf 0x80000003.
      for (std::uint32_t i = 0; i < 3; ++i) {
        sys::CpuidRegs r;
        std::memcpy(&r.eax, raw + i * 16, 4);
        std::memcpy(&r.ebx, raw + i * 16 + 4, 4);
        std::memcpy(&r.ecx, raw + i * 16 + 8, 4);
        std::memcpy(&r.edx, raw + i * 16 + 12, 4);
        leaves[{0x80000002u + i, 0}] = r;
      }
    }
  }

  bool HasCpuid() const override { return has_cpuid; }
  sys::CpuidRegs Cpuid(std::uint32_t leaf, std::uint32_t subleaf) const override {
    auto it = leaves.find({leaf, subleaf});
    // A leaf that was not set reads as a default CpuidRegs instead of failing.
    return it == leaves.end() ? sys::CpuidRegs{} : it->second;
  }
  bool AffinityMask(std::uint64_t* mask) const override {
    *mask = affinity;
    // The mask is written even when the call reports failure, so a caller that ignores the result
    // would count the wrong threads.
    return affinity_ok;
  }
  std::uint32_t PhysicalCores() const override { return cores; }
  std::uint32_t LogicalProcessors() const override { return processors; }
  std::uint32_t MeasureCpuFrequency() const override { return frequency; }
  sys::OsFacts Os() const override { return os; }
  std::string UserLanguage() const override { return language; }
  bool Memory(sys::MemoryFacts* facts) const override {
    *facts = memory;
    return true;
  }
  std::uint32_t LogicalDrives() const override { return drive_mask; }
  sys::DriveFacts Drive(int index) const override {
    auto it = drives.find(index);
    return it == drives.end() ? sys::DriveFacts{} : it->second;
  }
  int SystemDrive() const override { return system_drive; }
  int TempDrive() const override { return temp_drive; }
  // Only D: holds a page file, so the mark shows up only in tests that list that drive.
  bool HasPageFile(int index) const override { return index == 3; }
};

class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEnvironmentInfoForTest();
    // The hook captures this, so it must be removed before the fixture is destroyed.
    sys::SetDebugOutputHook([this](std::wstring_view t) { logged += t; });
  }
  void TearDown() override {
    sys::SetDebugOutputHook(nullptr);
    // The global pointer refers to the machine member, which is about to go away. The reset below
    // keeps a record filled from the fake out of the next test.
    sys::SetMachineInfo(nullptr);
    ResetEnvironmentInfoForTest();
  }
  // Fills the record from the fake and returns the report.
  std::wstring Report() {
    logged.clear();
    // The block is written only when the record is filled, so without this reset a second Report()
    // would return an empty string.
    ResetEnvironmentInfoForTest();
    sys::SetMachineInfo(&machine);
    GetEnvironmentInfo();
    return logged;
  }
  static bool Has(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

  FakeMachine machine;
  std::wstring logged;
};

// These bits belong to EDX of leaf 1, those in the next line to ECX. kFpu and kSse3 are both bit
// 0, so a flag passed in the wrong argument turns into another feature.
constexpr std::uint32_t kFpu = 1u << 0, kTsc = 1u << 4, kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26;
constexpr std::uint32_t kSse3 = 1u << 0, kSsse3 = 1u << 9, kSse41 = 1u << 19, kSse42 = 1u << 20, kAvx = 1u << 28;

TEST_F(EnvironmentTest, TheFirstCallWritesTheWholeInformationBlock) {
  // The signature 0x000906EA splits into stepping a, model e, family 6 and type 0. The report
  // shows model 0e, so the extended model digit 9 is not merged in.
  machine.SetProcessor("GenuineIntel", 0x000906EA, 0, kFpu | kTsc | kMmx | kSse | kSse2,
                       kSse3 | kSsse3 | kSse41 | kSse42 | kAvx, "  Intel(R) Core(TM)   i7-8700 CPU @ 3.20GHz  ");
  // EBX of leaf 7: bit 5 is AVX2, bit 3 BMI1 and bit 8 BMI2.
  machine.leaves[{7, 0}] = {0, (1u << 5) | (1u << 3) | (1u << 8), 0, 0};
  machine.leaves[{0x80000000u, 0}].eax = 0x80000004u;
  // Bit 29 of EDX is 64-bit long mode, which the report calls Intel64 for this vendor.
  machine.leaves[{0x80000001u, 0}] = {0, 0, 0, 1u << 29};
  machine.affinity = 0xFFF;
  machine.cores = 6;
  machine.processors = 12;
  machine.frequency = 319987;  // 3.19987 GHz in units of 10 kHz
  machine.temp_drive = 2;
  // The brand string loses its outer spaces and its inner runs shrink to one. The frequency is
  // cut, not rounded: 3.19987 becomes 3.19.
  const std::wstring expected =
      L"\r\n[Information]\r\n"
      L"CPU Vendor:      GenuineIntel\r\n"
      L"CPU Feature:     FPU TimeStamp MMX SSE4.2 SSE4.1 SSSE3 SSE3 SSE2 SSE AVX2 AVX BMI2 BMI1 Intel64 \r\n"
      L"CPU ID:          Type:00 Family:06 Model:0e Stepping:0a\r\n"
      L"CPU Detected:    Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\r\n"
      L"CPU Frequency:   3.19GHz\r\n"
      L"CPU Number of    Physical cores:     6\r\n"
      L"                 Logical threads:    12\r\n"
      L"                 Logical processors: 12\r\n"
      L"OS:              Debian GNU/Linux 12 (bookworm) (x86_64) 6.1.0-18-amd64\r\n"
      L"User Language:   日本語 (日本)\r\n"
      L"Memory:          16.00GB\r\n"
      L"Drive List:      C: HDD ext4 [] 100.00GB(free: 20.00GB), system, temporary\r\n";
  EXPECT_EQ(Report(), expected);

  const EnvironmentInfo& info = GetEnvironmentInfo();
  EXPECT_EQ(info.size, sizeof(EnvironmentInfo));
  EXPECT_STREQ(info.vendor, "GenuineIntel");
  EXPECT_STREQ(info.processor_name, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
  EXPECT_EQ(info.logical_threads, 12u);
  EXPECT_EQ(info.physical_cores, 6u);
  EXPECT_EQ(info.frequency, 319987u);
  EXPECT_EQ(info.os_flags, 0x1Fu);
  EXPECT_EQ(info.memory.length, 64u);
  EXPECT_EQ(info.memory.total_physical, std::uint64_t{16} << 30);
  // 4 of 16 GiB are free, so 12 / 16 gives a load of 75 percent.
  EXPECT_EQ(info.memory.memory_load, 75u);
  EXPECT_EQ(info.drives[2], kDrivePresent | kDriveFixed | kDriveWindows | kDriveTemporary);
  EXPECT_EQ(info.drives[3], 0u);

  // Later calls give the same record and write nothing.
  logged.clear();
  // The addresses are compared, so a refilled copy with equal contents would fail too.
  EXPECT_EQ(&GetEnvironmentInfo(), &info);
  EXPECT_EQ(logged, L"");
}

TEST_F(EnvironmentTest, ProcessorsWithoutABrandStringAreNamedFromTheTables) {
  machine.SetProcessor("GenuineIntel", 0x0000069A, 0, kFpu, 0);  // family 6, model 9
  EXPECT_TRUE(Has(Report(), L"CPU Detected:    Intel PentiumIII Xeon Processor\r\n")) << logged;
  // The signature is unchanged, but a brand index other than zero takes precedence. No name is
  // found for index 5, and the model is not tried instead.
  machine.SetProcessor("GenuineIntel", 0x0000069A, 5, kFpu, 0);
  EXPECT_TRUE(Has(Report(), L"CPU Detected:    Intel  Unknown Processor (Type:00 Family:6, Model:9)\r\n"))
      << logged;

  struct Case {
    int vendor;
    unsigned type, family, model, brand;
    const char* expected;
  };
  // Vendor 0 is Intel, 1 AMD, 2 Cyrix, 6 Transmeta and 11 unknown. Type 1 puts OverDrive before
  // "Processor" and type 2 puts Dual there. Family and model of an unknown processor appear in
  // decimal, unlike the hexadecimal CPU ID line.
  const Case cases[] = {
      {0, 0, 4, 1, 0, "Intel Intel486(tm) DX Processor"},
      {0, 0, 4, 2, 0, "Intel Intel486 SX Processor"},
      {0, 1, 5, 3, 0, "Intel Pentium OverDrive Processor"},
      {0, 2, 6, 10, 0, "Intel PentiumIII Xeon Dual Processor"},
      {0, 0, 6, 11, 0, "Intel PentiumIII Processor"},
      {0, 0, 15, 2, 0, "Intel Pentium4 Processor"},
      {0, 0, 15, 2, 11, "Intel Pentium4 Xeon Processor"},  // the brand index wins
      {0, 0, 15, 3, 0, "Intel  Unknown Processor (Type:00 Family:15, Model:3)"},
      {1, 0, 6, 2, 0, "AMD Athlon Processor"},
      {1, 0, 6, 3, 0, "AMD Dulon Processor"},
      {2, 0, 6, 5, 0, "Cyrix III Processor"},
      {6, 0, 15, 3, 0, "Transmeta Efficeon Processor"},
      {11, 0, 0, 0, 0, "Unknown  Unknown Processor (Type:00 Family:0, Model:0)"},  // the closing row is no match
  };
  for (const Case& c : cases)
    EXPECT_EQ(ComposeProcessorName(c.vendor, c.type, c.family, c.model, c.brand), c.expected) << c.expected;
  EXPECT_EQ(VendorIndex("AuthenticAMD"), 1);
  EXPECT_EQ(VendorIndex("VIA VIA VIA "), 10);
  // 11 is the answer for an id that matches nothing. The id below is one letter short, so a prefix
  // is not enough.
  EXPECT_EQ(VendorIndex("HygonGenuine"), 11);
  EXPECT_EQ(VendorIndex("GenuineInte"), 11);
}

TEST_F(EnvironmentTest, FeatureNamesDependOnTheVendor) {
  // Each vendor gets the same extended bits. AMD turns them all into names, while the other two
  // show only bit 29, each under its own name.
  const std::uint32_t ext_edx = (1u << 22) | (1u << 29) | (1u << 30) | (1u << 31);
  const std::uint32_t ext_ecx = (1u << 6) | (1u << 8) | (1u << 16);
  struct Case {
    const char* vendor;
    const wchar_t* features;
  };
  const Case cases[] = {
      {"AuthenticAMD", L"CPU Feature:     MMX(AMD) SSE4A FMA4 3DNow!(Ex) 3DNow! 3DNowPrefetch AMD64 \r\n"},
      {"GenuineIntel", L"CPU Feature:     Intel64 \r\n"},
      {"CentaurHauls", L"CPU Feature:     x86-64 \r\n"},
  };
  for (const Case& c : cases) {
    // Both ordinary feature words are zero, so the line holds nothing but names from the extended
    // leaf.
    machine.SetProcessor(c.vendor, 0x00000F21, 0, 0, 0);
    machine.leaves[{0x80000001u, 0}] = {0, 0, ext_ecx, ext_edx};
    EXPECT_TRUE(Has(Report(), c.features)) << logged;
  }
}

TEST_F(EnvironmentTest, LogicalThreadsCountTheAffinityBitsFromBitZero) {
  struct Case {
    std::uint64_t mask;
    std::uint32_t threads;
  };
  // Bit 0 counts as set whatever it holds, and counting goes up to the first clear bit, at most to
  // 32. So 0xB (1011 in binary) gives 2, 0xFE gives 1 + 7 = 8, and 0 gives 1.
  const Case cases[] = {{0xFF, 8}, {0x1, 1}, {0x0, 1}, {0xB, 2}, {0xFE, 8}, {~std::uint64_t{0}, 32}};
  for (const Case& c : cases) EXPECT_EQ(CountLogicalThreads(c.mask), c.threads) << std::hex << c.mask;

  machine.SetProcessor("GenuineIntel", 0x000906EA, 0, kFpu, 0);
  machine.affinity = 0xFF;
  Report();
  EXPECT_EQ(GetEnvironmentInfo().logical_threads, 8u);
  // Cores and processors are both 1 here and get no line, so the heading moves to the threads
  // line.
  EXPECT_TRUE(Has(logged, L"CPU Number of    Logical threads:    8\r\n")) << logged;
  // The mask still holds 0xFF, so a result of 1 shows that it is ignored after a failure.
  machine.affinity_ok = false;
  Report();
  EXPECT_EQ(GetEnvironmentInfo().logical_threads, 1u);
  EXPECT_FALSE(Has(logged, L"CPU Number of")) << logged;  // one processor: no count lines
}

TEST_F(EnvironmentTest, FrequenciesBelowOneGigahertzAreShownInMegahertz) {
  machine.SetProcessor("GenuineIntel", 0x00000F29, 0, kFpu | kTsc, 0);
  // Values are in units of 10 kHz: 99999 is 999.99 MHz, and one step more is the first value shown
  // in gigahertz.
  const std::pair<std::uint32_t, const wchar_t*> cases[] = {
      {99999, L"CPU Frequency:   999.99MHz\r\n"},
      {100000, L"CPU Frequency:   1.00GHz\r\n"},
      {45000, L"CPU Frequency:   450.00MHz\r\n"},
  };
  for (const auto& [value, line] : cases) {
    machine.frequency = value;
    EXPECT_TRUE(Has(Report(), line)) << logged;
  }
  machine.SetProcessor("GenuineIntel", 0x00000F29, 0, kFpu, 0);  // no time-stamp counter
  // The fake still offers a frequency, but without the counter flag it must reach neither the
  // report nor the record.
  machine.frequency = 100000;
  EXPECT_FALSE(Has(Report(), L"CPU Frequency")) << logged;
  EXPECT_EQ(GetEnvironmentInfo().frequency, 0u);
}

TEST_F(EnvironmentTest, DrivesAreListedByTypeWithTheirMarks) {
  machine.has_cpuid = false;
  machine.drive_mask = (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6);
  // Each row gives type, free bytes, total bytes, label and file system. The removable drive has
  // sizes and a label, yet its line shows none of them. The 1536 free bytes of the RAM drive are
  // cut to 1KB.
  machine.drives = {
      {2, {sys::DRIVE_REMOVABLE, 5, 10, "x", "FAT"}},
      {3, {sys::DRIVE_RAMDISK, 1536, std::uint64_t{3} << 20, "RAM", "tmpfs"}},
      {4, {sys::DRIVE_CDROM, 0, 0, "", ""}},
      {5, {sys::DRIVE_REMOTE, 0, 0, "", ""}},
      {6, {sys::DRIVE_UNKNOWN, 0, 0, "", ""}},
  };
  machine.temp_drive = 3;
  const std::wstring report = Report();
  EXPECT_TRUE(Has(report,
                  L"Drive List:      C: FDD, system\r\n"
                  L"                 D: RAM Drive tmpfs [RAM] 3.00MB(free: 1KB), temporary, pagefile\r\n"
                  L"                 E: ODD\r\n"
                  L"                 F: Remote Drive\r\n"
                  L"                 G: Unknown Drive\r\n"))
      << report;
  EXPECT_FALSE(Has(report, L"CPU")) << report;  // no CPUID: no processor lines
  const EnvironmentInfo& info = GetEnvironmentInfo();
  EXPECT_EQ(info.drives[2], kDrivePresent | kDriveWindows);
  // A RAM drive carries the fixed flag as well, while the removable C: above does not.
  EXPECT_EQ(info.drives[3], kDrivePresent | kDriveFixed | kDriveTemporary | kDrivePageFile);
  EXPECT_EQ(ReadDriveInfo(2).total_bytes, 0u);  // sizes only for fixed and RAM drives
  EXPECT_EQ(ReadDriveInfo(3).total_bytes, std::uint64_t{3} << 20);
  // Index 25 is Z:, so 26 is the first one beyond the letters.
  EXPECT_EQ(ReadDriveInfo(26).type, sys::DRIVE_NO_ROOT_DIR);

  machine.drive_mask = 0;
  EXPECT_TRUE(Has(Report(), L"Drive List:     \r\n")) << logged;  // no drive: the header line ends
}

TEST_F(EnvironmentTest, OperatingSystemTextLeavesOutMissingParts) {
  machine.has_cpuid = false;
  // The parts are full name, system name, release and architecture. An empty full name gives way
  // to the system name, and an empty architecture takes its brackets along.
  machine.os = {"", "Linux", "6.1.0", ""};
  EXPECT_TRUE(Has(Report(), L"OS:              Linux 6.1.0\r\n")) << logged;
  machine.os = {"Arch Linux", "Linux", "", "aarch64"};
  EXPECT_TRUE(Has(Report(), L"OS:              Arch Linux (aarch64)\r\n")) << logged;
  machine.os = {std::string(400, 'x'), "", "", ""};
  Report();
  // The 400 characters are cut to 255, with the terminator after them.
  EXPECT_EQ(std::strlen(GetEnvironmentInfo().os_text), 255u);
}

TEST_F(EnvironmentTest, TheUserLanguageIsNamedInItsOwnLanguage) {
  machine.has_cpuid = false;
  struct Case {
    const char* locale;
    const wchar_t* name;
  };
  // The encoding after the dot and the modifier after @ are dropped. C, POSIX and an empty locale
  // count as US English. An unknown region keeps its code, as in "Deutsch (LU)", an unknown
  // language leaves the locale as it is, and a missing region drops the brackets.
  const Case cases[] = {
      {"C", L"English (United States)"},     {"POSIX", L"English (United States)"},
      {"", L"English (United States)"},      {"C.UTF-8", L"English (United States)"},
      {"en_US.UTF-8", L"English (United States)"}, {"en_GB", L"English (United Kingdom)"},
      {"ja_JP.UTF-8", L"日本語 (日本)"},      {"ja_JP.eucJP", L"日本語 (日本)"},
      {"de_AT@euro", L"Deutsch (Österreich)"}, {"fr_CA.UTF-8", L"français (Canada)"},
      {"ko_KR.UTF-8", L"한국어 (대한민국)"},  {"de_LU.UTF-8", L"Deutsch (LU)"},
      {"ja", L"日本語"},                      {"tlh_QO", L"tlh_QO"},
  };
  for (const Case& c : cases) {
    machine.language = c.locale;
    // The line breaks at both ends pin the whole line, so extra text after the name would fail.
    EXPECT_TRUE(Has(Report(), L"\r\nUser Language:   " + std::wstring(c.name) + L"\r\n")) << c.locale << "\n" << logged;
  }
  // The record keeps it in the ANSI code page.
  machine.language = "ja_JP.UTF-8";
  Report();
  EXPECT_EQ(std::string(GetEnvironmentInfo().user_language), sys::Utf8ToCp932("日本語 (日本)"));
}

TEST_F(EnvironmentTest, TheRealMachineAnswers) {
  // SetUp has reset the record, so this call fills it and sends the block through the hook to
  // logged.
  const EnvironmentInfo& info = GetEnvironmentInfo();
  // Stops the test here, since the later searches make sense only in a complete block.
  ASSERT_TRUE(logged.starts_with(L"\r\n[Information]\r\n")) << logged;
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_TRUE(Has(logged, L"\r\nCPU Vendor:      ")) << logged;
  EXPECT_TRUE(Has(logged, L"\r\nCPU Feature:     FPU TimeStamp ")) << logged;
  EXPECT_TRUE(Has(logged, L"\r\nCPU Detected:    ")) << logged;
  EXPECT_GT(info.frequency, 0u);
#endif
  EXPECT_TRUE(Has(logged, L"\r\nOS:              ")) << logged;
  EXPECT_TRUE(Has(logged, L"\r\nMemory:          ")) << logged;
  EXPECT_TRUE(Has(logged, L"\r\nDrive List:      C: HDD ")) << logged;
  EXPECT_GE(info.logical_threads, 1u);
  EXPECT_GE(info.logical_processors, 1u);
  EXPECT_GT(info.memory.total_physical, 0u);
  EXPECT_EQ(GetTotalPhysicalMemory(), info.memory.total_physical);
  EXPECT_EQ(info.drives[2] & kDrivePresent, kDrivePresent);
}

TEST_F(EnvironmentTest, TheLargeMemoryFlagStartsAtOneGibibyte) {
  sys::SetMachineInfo(&machine);
  // One byte below 1 GiB is already too little. There is no reset between rounds, so the answer
  // has to follow the machine's current memory and cannot be one kept from an earlier round.
  for (const auto& [total, large] : {std::pair{std::uint64_t{1} << 30, true}, std::pair{(std::uint64_t{1} << 30) - 1, false},
                                     std::pair{std::uint64_t{16} << 30, true}, std::pair{std::uint64_t{0}, false}}) {
    machine.memory.total_physical = total;
    EXPECT_EQ(IsLargeMemory(), large) << total;
  }
}

}  // namespace
