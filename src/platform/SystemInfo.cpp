/*
 * Gathers facts about the machine from CPUID, sysfs, /proc/meminfo, sysconf, QStorageInfo and
 * uname. Reading is kept apart from decoding: the From functions and ParseMemInfo work only on
 * what they are given, and the functions that query the machine pass their raw data to them. No
 * result is cached, so each call asks the system again.
 */
#include "platform/SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStorageInfo>
#include <QStringList>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstring>

namespace platform {

bool CpuId(uint32_t leaf, CpuIdRegisters& regs) {
  regs = CpuIdRegisters{};
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  // __get_cpuid first compares the leaf with the highest one the processor supports and returns 0
  // beyond it.
  if (!__get_cpuid(leaf, &a, &b, &c, &d)) return false;
  regs.eax = a;
  regs.ebx = b;
  regs.ecx = c;
  regs.edx = d;
  return true;
#else
  (void)leaf;
  return false;
#endif
}

std::string ProcessorVendorFrom(const CpuIdRegisters& leaf0) {
  char text[12];
  // Copying the registers as bytes keeps their little-endian order: EBX 0x756E6547 becomes "Genu".
  // The text has no terminator, hence the explicit length of 12 below.
  std::memcpy(text, &leaf0.ebx, 4);
  std::memcpy(text + 4, &leaf0.edx, 4);
  std::memcpy(text + 8, &leaf0.ecx, 4);
  return std::string(text, 12);
}

std::string ProcessorVendor() {
  CpuIdRegisters r;
  if (!CpuId(0, r)) return {};
  return ProcessorVendorFrom(r);
}

ProcessorFeatures ProcessorFeaturesFrom(const CpuIdRegisters& r) {
  ProcessorFeatures f;
  f.mmx = (r.edx >> 23) & 1;
  f.sse = (r.edx >> 25) & 1;
  f.sse2 = (r.edx >> 26) & 1;
  f.sse3 = r.ecx & 1;
  f.ssse3 = (r.ecx >> 9) & 1;
  return f;
}

ProcessorFeatures GetProcessorFeatures() {
  CpuIdRegisters r;
  if (!CpuId(1, r)) return {};
  return ProcessorFeaturesFrom(r);
}

namespace {

QString ReadSmallFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  // The read is capped at 64 KiB, and trimming drops the newline that ends kernel files, which
  // would otherwise end up in the set keys built from these texts.
  return QString::fromLatin1(f.read(64 * 1024)).trimmed();
}

// A kernel cpu list such as "0-3,8,10-11" -> the numbers it names.
QList<int> ParseCpuList(const QString& text) {
  QList<int> out;
  for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QStringList range = part.trimmed().split(QLatin1Char('-'));
    bool ok1 = false, ok2 = true;
    int lo = range.value(0).toInt(&ok1);
    int hi = range.size() > 1 ? range.value(1).toInt(&ok2) : lo;
    // A malformed, reversed or overly wide part is dropped alone and the rest still counts:
    // "0-1,x,5-4,8" gives 0, 1 and 8. The width limit keeps a bad range from filling memory. ok2
    // starts true because a single number never sets it.
    if (!ok1 || !ok2 || hi < lo || hi - lo > 65536) continue;
    for (int i = lo; i <= hi; ++i) out.append(i);
  }
  return out;
}

}  // namespace

int GetProcessorInformation(ProcessorInformation& info, const QString& sysRoot) {
  info = ProcessorInformation{};
  const QString cpuRoot = sysRoot + QStringLiteral("/cpu/");
  QList<int> cpus = ParseCpuList(ReadSmallFile(cpuRoot + QStringLiteral("online")));
  if (cpus.isEmpty()) {
    // Without the online list every cpuN folder counts.
    const QStringList names = QDir(cpuRoot).entryList({QStringLiteral("cpu[0-9]*")}, QDir::Dirs);
    for (const QString& n : names) {
      bool ok = false;
      // The pattern also matches names with a tail after the digits, such as "cpu0x"; the
      // conversion rejects those.
      int i = n.mid(3).toInt(&ok);
      if (ok) cpus.append(i);
    }
  }
  // Sets do the counting: processors that share a core, package or cache insert the same text,
  // which is kept once.
  QSet<QString> cores, packages, caches[3];
  for (int cpu : cpus) {
    const QString base = cpuRoot + QStringLiteral("cpu%1/").arg(cpu);
    const QString pkg = ReadSmallFile(base + QStringLiteral("topology/physical_package_id"));
    const QString core = ReadSmallFile(base + QStringLiteral("topology/core_id"));
    if (pkg.isEmpty() && core.isEmpty()) continue;  // not a readable processor
    ++info.logicalProcessors;
    packages.insert(pkg);
    // Core numbers may repeat between packages, so the package is part of the key: "0/1" and "1/1"
    // are two cores, while two threads of one core both insert "0/1".
    cores.insert(pkg + QLatin1Char('/') + core);
    const QStringList indexes = QDir(base + QStringLiteral("cache")).entryList({QStringLiteral("index*")}, QDir::Dirs);
    for (const QString& idx : indexes) {
      const QString c = base + QStringLiteral("cache/") + idx + QLatin1Char('/');
      bool ok = false;
      int level = ReadSmallFile(c + QStringLiteral("level")).toInt(&ok);
      // The level becomes an array index below, so values outside 1 to 3 must not pass.
      if (!ok || level < 1 || level > 3) continue;
      // One cache is shared by the processors of its list; data and
      // instruction caches of one level are separate caches.
      caches[level - 1].insert(ReadSmallFile(c + QStringLiteral("type")) + QLatin1Char(':') +
                               ReadSmallFile(c + QStringLiteral("shared_cpu_list")));
    }
  }
  // The other counts are filled in only after this check, so a failure leaves info all zero.
  if (info.logicalProcessors == 0) return 3;
  info.cores = int(cores.size());
  info.packages = int(packages.size());
  info.l1Caches = int(caches[0].size());
  info.l2Caches = int(caches[1].size());
  info.l3Caches = int(caches[2].size());
  info.numaNodes = int(QDir(sysRoot + QStringLiteral("/node")).entryList({QStringLiteral("node[0-9]*")}, QDir::Dirs).size());
  return 0;
}

bool GetProcessorInformation(int& cores, int& logical) {
  ProcessorInformation info;
  const bool ok = GetProcessorInformation(info) == 0;
  cores = info.cores;
  logical = info.logicalProcessors;
  return ok;
}

bool ParseMemInfo(const QString& text, MemoryStatus& status) {
  status = MemoryStatus{};
  bool haveTotal = false, haveAvail = false;
  uint64_t memFree = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon <= 0) continue;
    const QString key = line.left(colon);
    // simplified() collapses the padding, so the number is item 0 and the unit item 1: "MemTotal:
    // 2048 kB" gives 2048, then 2097152 bytes.
    QStringList value = line.mid(colon + 1).simplified().split(QLatin1Char(' '));
    bool ok = false;
    uint64_t n = value.value(0).toULongLong(&ok);
    if (!ok) continue;
    if (value.value(1) == QLatin1String("kB")) n *= 1024;
    if (key == QLatin1String("MemTotal")) {
      status.totalPhys = n;
      haveTotal = true;
    } else if (key == QLatin1String("MemAvailable")) {
      status.availPhys = n;
      haveAvail = true;
    } else if (key == QLatin1String("MemFree")) {
      memFree = n;
    } else if (key == QLatin1String("SwapTotal")) {
      status.totalSwap = n;
    } else if (key == QLatin1String("SwapFree")) {
      status.availSwap = n;
    }
  }
  if (!haveTotal) return false;
  if (!haveAvail) status.availPhys = memFree;  // kernels before 3.14
  // Keeps the unsigned subtraction below from wrapping around.
  if (status.availPhys > status.totalPhys) status.availPhys = status.totalPhys;
  // Rounded down to whole percent: 8000 total with 3000 available gives 5000 * 100 / 8000 = 62. A
  // total of zero skips the division.
  status.memoryLoad = status.totalPhys
                          ? int((status.totalPhys - status.availPhys) * 100 / status.totalPhys)
                          : 0;
  return true;
}

bool GetMemoryStatus(MemoryStatus& status) {
  QFile f(QStringLiteral("/proc/meminfo"));
  if (!f.open(QIODevice::ReadOnly)) {
    status = MemoryStatus{};
    return false;
  }
  return ParseMemInfo(QString::fromLatin1(f.readAll()), status);
}

uint64_t TotalPhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  // sysconf returns -1 for a value it cannot give; /proc/meminfo is then the second source.
  if (pages > 0 && pageSize > 0) return uint64_t(pages) * uint64_t(pageSize);
  MemoryStatus s;
  return GetMemoryStatus(s) ? s.totalPhys : 0;
}

VolumeInfo GetVolumeInfo(const QString& path) {
  VolumeInfo v;
  QStorageInfo si(path);
  // An early return leaves valid false and the sizes at -1, so an unknown size differs from a full
  // volume's 0.
  if (!si.isValid() || !si.isReady()) return v;
  v.valid = true;
  v.rootPath = si.rootPath();
  v.fileSystemName = QString::fromLatin1(si.fileSystemType());
  v.bytesAvailable = si.bytesAvailable();
  v.bytesFree = si.bytesFree();
  v.bytesTotal = si.bytesTotal();
  return v;
}

QString KernelText() {
  utsname u{};
  if (uname(&u) != 0) return {};
  // The four-argument arg() substitutes in one pass, so a "%1" inside a kernel string would not be
  // replaced again.
  return QStringLiteral("%1 %2 %3 %4")
      .arg(QString::fromLocal8Bit(u.sysname), QString::fromLocal8Bit(u.release), QString::fromLocal8Bit(u.version),
           QString::fromLocal8Bit(u.machine));
}

}  // namespace platform
