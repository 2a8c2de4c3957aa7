/*
 * Collects facts about the machine into one text, writes such a text to disk, and passes a
 * finished file to the desktop's mail client. Nothing is cached: the machine is read anew for each
 * report, and saving builds its own, so a saved report can differ from one built a moment earlier.
 * Mailing does not create the file, so a report has to be saved before its path is handed over.
 */
#include "app/SystemReport.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTextStream>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/ZorvPaths.h"
#include "platform/AtomicFile.h"
#include "platform/SystemInfo.h"

namespace {

// The rounded figure is for reading and the exact count for comparing: 1610612736 gives "1.50 GiB
// (1610612736 bytes)".
QString Bytes(uint64_t n) {
  const double gib = double(n) / double(1ull << 30);
  return QStringLiteral("%1 GiB (%2 bytes)").arg(QString::number(gib, 'f', 2)).arg(n);
}

QString YesNo(bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); }

QString ProcessorModel() {
  QFile f(QStringLiteral("/proc/cpuinfo"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  // The kernel repeats the line for each logical processor, so the first match is enough. A
  // listing without such a line leaves the model empty.
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith("model name")) {
      const int colon = line.indexOf(':');
      if (colon > 0) return QString::fromLatin1(line.mid(colon + 1)).trimmed();
    }
  }
  return {};
}

}  // namespace

QString BuildSystemReport() {
  QString text;
  QTextStream out(&text);
  const CModuleVersionInfo version;
  out << "System Report\n";
  out << "Generated: " << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) << "\n";
  out << "Program: " << version.GetString(CModuleVersionInfo::kProductName) << " " << version.GetVersionText()
      << "\n";
  out << "Host name: " << QSysInfo::machineHostName() << "\n";

  out << "\n[Operating system]\n";
  out << "Kernel: " << platform::KernelText() << "\n";
  out << "Distribution: " << QSysInfo::prettyProductName() << "\n";

  out << "\n[Processor]\n";
  out << "Vendor: " << QString::fromStdString(platform::ProcessorVendor()) << "\n";
  out << "Model: " << ProcessorModel() << "\n";
  const platform::ProcessorFeatures f = platform::GetProcessorFeatures();
  out << "MMX: " << YesNo(f.mmx) << ", SSE: " << YesNo(f.sse) << ", SSE2: " << YesNo(f.sse2)
      << ", SSE3: " << YesNo(f.sse3) << ", SSSE3: " << YesNo(f.ssse3) << "\n";
  platform::ProcessorInformation pi;
  // Zero means success here, unlike the memory query below, which returns a bool.
  if (platform::GetProcessorInformation(pi) == 0) {
    out << "Packages: " << pi.packages << "\n";
    out << "Cores: " << pi.cores << "\n";
    out << "Logical processors: " << pi.logicalProcessors << "\n";
    out << "NUMA nodes: " << pi.numaNodes << "\n";
    out << "Caches (L1, L2, L3): " << pi.l1Caches << ", " << pi.l2Caches << ", " << pi.l3Caches << "\n";
  } else {
    out << "Topology: not available\n";
  }

  out << "\n[Memory]\n";
  platform::MemoryStatus m;
  // When the detailed query fails, the total from a separate call still gives the section one
  // line.
  if (platform::GetMemoryStatus(m)) {
    out << "Total physical: " << Bytes(m.totalPhys) << "\n";
    out << "Available physical: " << Bytes(m.availPhys) << "\n";
    out << "Memory load: " << m.memoryLoad << "%\n";
    out << "Total swap: " << Bytes(m.totalSwap) << "\n";
    out << "Available swap: " << Bytes(m.availSwap) << "\n";
  } else {
    out << "Total physical: " << Bytes(platform::TotalPhysicalMemoryBytes()) << "\n";
  }

  out << "\n[Disks]\n";
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    // Pseudo file systems such as proc have a total of 0 and would only clutter the list. Dropping
    // totals below 0 also keeps the unsigned casts below from turning -1 into a huge size.
    if (!volume.isValid() || !volume.isReady() || volume.bytesTotal() <= 0) continue;
    // Free and available can differ, because a file system may reserve blocks that ordinary users
    // cannot fill.
    out << volume.rootPath() << ": " << QString::fromLatin1(volume.fileSystemType()) << " on "
        << QString::fromLocal8Bit(volume.device()) << ", total " << Bytes(uint64_t(volume.bytesTotal()))
        << ", free " << Bytes(uint64_t(volume.bytesFree())) << ", available "
        << Bytes(uint64_t(volume.bytesAvailable())) << (volume.isReadOnly() ? ", read-only" : "") << "\n";
  }
  out.flush();
  return text;
}

bool SaveSystemReport(const QString& path, QString* error) {
  const QByteArray bytes = BuildSystemReport().toUtf8();
  // Cleared so that an error number left over from building the report is not taken for the cause
  // of a failed write.
  errno = 0;
  const bool ok = platform::ReplaceFileAtomically(QFile::encodeName(path).toStdString(), bytes.constData(),
                                                  size_t(bytes.size())) == platform::FileReplaceResult::Ok;
  if (!ok && error)
    *error = QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
  return ok;
}

bool MailFileWithDesktopClient(const QString& path, const QString& subject, QString* error, const QString& recipient) {
  const QString client = ZorvPaths::FindOnSearchPath(QStringLiteral("xdg-email"));
  if (client.isEmpty()) {
    if (error) *error = QStringLiteral("No mail client was found on this computer (xdg-email is not installed).");
    return false;
  }
  // A list rather than a command line keeps spaces and quotes in the subject intact. The path is
  // made absolute so that it does not depend on the current folder of whichever process opens it.
  QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--attach"),
                   QFileInfo(path).absoluteFilePath()};
  if (!recipient.isEmpty()) args.append(recipient);
  // Success means only that the client was started; whether the user sends the mail is not known
  // here.
  if (!ZorvPaths::StartDetached(client, args)) {
    if (error) *error = QStringLiteral("The mail client could not be started.");
    return false;
  }
  return true;
}
