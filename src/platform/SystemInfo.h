// What the program asks of the machine: processor identification and
// topology, memory, volumes and the kernel. Topology and memory come from the
// kernel's own files, so tests can point the readers at a tree of their own.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

namespace platform {

// The registers of one processor-identification leaf; false on a processor
// without the instruction (or another architecture), registers then zero.
struct CpuIdRegisters {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};
bool CpuId(uint32_t leaf, CpuIdRegisters& regs);

// The twelve characters of EBX, EDX and ECX of leaf 0, in that order
// ("GenuineIntel"); empty when the leaf cannot be read.
std::string ProcessorVendor();
std::string ProcessorVendorFrom(const CpuIdRegisters& leaf0);

struct ProcessorFeatures {
  bool mmx = false;    // leaf 1 EDX bit 23
  bool sse = false;    // EDX bit 25
  bool sse2 = false;   // EDX bit 26
  bool sse3 = false;   // ECX bit 0
  bool ssse3 = false;  // ECX bit 9
};
ProcessorFeatures GetProcessorFeatures();
ProcessorFeatures ProcessorFeaturesFrom(const CpuIdRegisters& leaf1);

// Counts of the processor topology, all 32-bit as the callers keep them.
struct ProcessorInformation {
  int numaNodes = 0;
  int packages = 0;
  int cores = 0;              // distinct (package, core) pairs of the online processors
  int logicalProcessors = 0;  // online processors
  int l1Caches = 0, l2Caches = 0, l3Caches = 0;
};
constexpr const char* kSysDevicesSystem = "/sys/devices/system";
// Reads the topology below sysRoot (normally /sys/devices/system). Result 0
// when done; 3 when the processor topology cannot be read (info then zero).
int GetProcessorInformation(ProcessorInformation& info, const QString& sysRoot = QString::fromLatin1(kSysDevicesSystem));
// The two counts most callers need; false when the topology cannot be read
// (both counts then 0).
bool GetProcessorInformation(int& cores, int& logical);

// Memory of the machine in bytes, from /proc/meminfo.
struct MemoryStatus {
  uint64_t totalPhys = 0;
  uint64_t availPhys = 0;
  uint64_t totalSwap = 0;
  uint64_t availSwap = 0;
  int memoryLoad = 0;  // percent of physical memory in use
};
bool GetMemoryStatus(MemoryStatus& status);
// Parses the text of a meminfo file; false when MemTotal is missing.
bool ParseMemInfo(const QString& text, MemoryStatus& status);
uint64_t TotalPhysicalMemoryBytes();

// The volume that holds a path.
struct VolumeInfo {
  bool valid = false;
  QString rootPath;
  QString fileSystemName;  // "ext4", "vfat", ...
  int64_t bytesAvailable = -1;  // free for this user
  int64_t bytesFree = -1;
  int64_t bytesTotal = -1;
};
VolumeInfo GetVolumeInfo(const QString& path);

// The kernel as uname reports it: system, release, version and machine.
QString KernelText();

}  // namespace platform
