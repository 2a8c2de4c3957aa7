/*
 * Checks where programs and settings are found, how other programs are started, and what the
 * version, report and mail functions produce. ZorvPaths takes a root that goes in front of its
 * fixed folders, so the search order can be tested in temporary folders. Touch makes the files,
 * and PathScope swaps PATH until its block ends. The programs started are shell scripts that write
 * down their arguments, and the test waits for that record. PATH and the current folder belong to
 * the whole process, so a test that changes them puts them back.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "app/SystemReport.h"
#include "app/ZorvPaths.h"
#include "platform/SystemInfo.h"
#include "support/FileFaults.h"

namespace {

// Creates parent folders as needed and replaces existing content. A failed ASSERT leaves only this
// helper, not the test that called it.
void Touch(const QString& path, bool executable = false, const QByteArray& content = {}) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
  f.close();
  if (executable) f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ReadOwner);
}

// Sets PATH for the scope of a test.
class PathScope {
 public:
  explicit PathScope(const QString& path) : old_(qgetenv("PATH")) { qputenv("PATH", path.toLocal8Bit()); }
  ~PathScope() { qputenv("PATH", old_); }

 private:
  QByteArray old_;
};

}  // namespace

TEST(ZorvPaths, ProgramAndConfigFolders) {
  const ZorvPaths paths;
  const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  EXPECT_EQ(paths.GetModulePath(), self);
  // Without the maker's default folder the program folder is the executable's.
  EXPECT_EQ(paths.GetProgramFolder(), QFileInfo(self).path() + QLatin1Char('/'));

  // The checks above need no scratch folder and have already run; those below look into the data
  // folder named by XDG_DATA_HOME.
  if (qEnvironmentVariableIsEmpty("MORVEXA_TEST_SCRATCH")) GTEST_SKIP() << "needs the scratch folders";
  const QString config = ZorvPaths::GetConfigFolder(QStringLiteral("Morvexa"));
  EXPECT_EQ(config, qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Zorvan/Config_Morvexa/"));
  EXPECT_TRUE(QFileInfo(config).isDir());
}

TEST(ZorvPaths, FindProgramSearchOrder) {
  QTemporaryDir root, pathDir, current;
  ZorvPaths paths(root.path());
  // Rows 0 and 1 have their folders but not the program; row 2 has it.
  QDir().mkpath(paths.GetCompanionDefaultFolder(0));
  QDir().mkpath(paths.GetCompanionDefaultFolder(1));
  // Not marked executable: in a companion folder it is enough that the file exists.
  Touch(paths.GetCompanionDefaultFolder(2) + QStringLiteral("Tool"));
  EXPECT_EQ(paths.GetCompanionDefaultFolder(2), root.path() + QStringLiteral("/opt/zorvan/zorvutil/"));
  EXPECT_EQ(paths.GetCompanionFolder(2), paths.GetCompanionDefaultFolder(2));
  EXPECT_EQ(paths.GetCompanionFolder(3), QString());  // missing folder
  EXPECT_EQ(paths.GetCompanionFolder(6), QString());
  EXPECT_EQ(paths.FindProgram(QStringLiteral("Tool")), paths.GetCompanionDefaultFolder(2) + QStringLiteral("Tool"));

  // A program of the same name beside the executable comes first.
  const QString programFolder = paths.GetProgramFolder();
  // With an empty folder the probe would be a relative path and land in the current folder, so the
  // test stops here.
  ASSERT_FALSE(programFolder.isEmpty());
  const QString beside = programFolder + QStringLiteral("zorv_paths_probe_tool");
  Touch(beside);
  Touch(paths.GetCompanionDefaultFolder(2) + QStringLiteral("zorv_paths_probe_tool"));
  EXPECT_EQ(paths.FindProgram(QStringLiteral("zorv_paths_probe_tool")), beside);
  // The program folder is the real one, not one under root, so no temporary folder removes the
  // probe.
  QFile::remove(beside);

  // Then PATH, but never the current folder (nor an empty PATH entry).
  Touch(pathDir.filePath(QStringLiteral("OnPath")), true);
  Touch(current.filePath(QStringLiteral("InCurrent")), true);
  const QString oldCwd = QDir::currentPath();
  QDir::setCurrent(current.path());
  {
    // Splits into two empty entries, a dot and pathDir. By Unix custom an empty entry means the
    // current folder, as the dot does, so InCurrent would be found if either were followed.
    PathScope scope(QStringLiteral("::.:") + pathDir.path());
    EXPECT_EQ(paths.FindProgram(QStringLiteral("OnPath")), pathDir.filePath(QStringLiteral("OnPath")));
    EXPECT_EQ(paths.FindProgram(QStringLiteral("InCurrent")), QString());
    EXPECT_EQ(paths.FindProgram(QStringLiteral("Missing")), QString());
  }
  QDir::setCurrent(oldCwd);
  // An absolute name is taken when it exists.
  EXPECT_EQ(paths.FindProgram(pathDir.filePath(QStringLiteral("OnPath"))), pathDir.filePath(QStringLiteral("OnPath")));
  EXPECT_EQ(paths.FindProgram(pathDir.filePath(QStringLiteral("Nope"))), QString());

  // The maker's default program folder stands in when the executable's is gone.
  QDir().mkpath(root.path() + QStringLiteral("/opt/zorvan/bin"));
  EXPECT_FALSE(ZorvPaths(root.path()).GetProgramFolder().isEmpty());
}

TEST(ZorvPaths, RunProgramStartsWithAnArgumentList) {
  QTemporaryDir root, out;
  ZorvPaths paths(root.path());
  // The program records its arguments, one per line; an argument with blanks
  // and quotes arrives as one argument, untouched by any shell.
  const QString script = paths.GetCompanionDefaultFolder(5) + QStringLiteral("Recorder");
  // The script appends to args.txt.part and renames it at the end, so once args.txt exists its
  // content is complete.
  const QString record = out.filePath(QStringLiteral("args.txt"));
  Touch(script, true,
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.toLocal8Bit() +
            ".part'; done\n/bin/mv '" + record.toLocal8Bit() + ".part' '" + record.toLocal8Bit() + "'\n");
  EXPECT_FALSE(paths.RunProgram(QStringLiteral("Absent"), QString()));
  // A shell would split this at the blanks, strip the quotes, run touch and start a second command
  // after the semicolon.
  const QString argument = QStringLiteral("a \"b\" $(touch x); c");
  // The .exe ending is dropped for the search; the file is called Recorder.
  ASSERT_TRUE(paths.RunProgram(QStringLiteral("Recorder.exe"), argument));
  QElapsedTimer waited;
  waited.start();
  while (!QFile::exists(record) && waited.elapsed() < 30000) QThread::msleep(10);
  QFile f(record);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromLocal8Bit(f.readAll()), argument + QLatin1Char('\n'));
}

TEST(ZorvPaths, PathTextHelpers) {
  struct Case {
    const char* in;
    const char* folder;
    const char* file;
    const char* noExt;
    const char* withSep;
  };
  // A path is split at its last slash, not counting one at the very end, which is why "bin/" is a
  // file name. A bare name gives the folder "/". A dot starts an extension only after the last
  // slash, so /a.b/c is unchanged. A backslash does not split a path, but at the end it counts as
  // a trailing separator. Empty text gets no separator.
  const Case cases[] = {
      {"/home/anna/a.tvst", "/home/anna/", "a.tvst", "/home/anna/a", "/home/anna/a.tvst/"},
      {"/b.txt", "//", "b.txt", "/b", "/b.txt/"},  // the root keeps its separator and gets one more
      {"/opt/zorvan/bin/", "/opt/zorvan/", "bin/", "/opt/zorvan/bin/", "/opt/zorvan/bin/"},
      {"morvexa", "/", "morvexa", "morvexa", "morvexa/"},
      {"/a.b/c", "/a.b/", "c", "/a.b/c", "/a.b/c/"},
      {"C:\\Zorvan\\", "/", "C:\\Zorvan\\", "C:\\Zorvan\\", "C:\\Zorvan\\"},
      {"", "/", "", "", ""},
  };
  for (const Case& c : cases) {
    const QString in = QString::fromLatin1(c.in);
    EXPECT_EQ(ZorvPaths::GetFolderOfPath(in), QLatin1String(c.folder)) << c.in;
    EXPECT_EQ(ZorvPaths::GetFileName(in), QLatin1String(c.file)) << c.in;
    EXPECT_EQ(ZorvPaths::RemoveExtension(in), QLatin1String(c.noExt)) << c.in;
    EXPECT_EQ(ZorvPaths::AddTrailingSeparator(in), QLatin1String(c.withSep)) << c.in;
  }
  QTemporaryDir dir;
  Touch(dir.filePath(QStringLiteral("f")));
  // The two checks exclude each other: a file is no folder, a folder is no file, and an empty path
  // is neither.
  EXPECT_TRUE(ZorvPaths::FolderExists(dir.path()));
  EXPECT_FALSE(ZorvPaths::FolderExists(dir.filePath(QStringLiteral("f"))));
  EXPECT_TRUE(ZorvPaths::FileExists(dir.filePath(QStringLiteral("f"))));
  EXPECT_FALSE(ZorvPaths::FileExists(dir.path()));
  EXPECT_FALSE(ZorvPaths::FileExists(QString()));
  EXPECT_FALSE(ZorvPaths::FolderExists(QString()));
}

TEST(ZorvPaths, XmlTagNames) {
  struct Case {
    const char* in;
    const char* out;
  };
  // An XML name may not begin with a digit, so N goes in front. Blanks and signs become one
  // underscore each, so the blank and bracket before "left" give two. Empty text stays empty,
  // without an N.
  const Case cases[] = {{"3-D view (left)", "N3_D_view__left_"},
                        {"a*b/c!d,e.f?g=h[i]j{k}l:m;n", "a_b_c_d_e_f_g_h_i_j_k_l_m_n"},
                        {"Messages", "Messages"},
                        {"9", "N9"},
                        {"", ""},
                        {"x_1", "x_1"}};
  for (const Case& c : cases) EXPECT_EQ(MakeXmlTagName(QString::fromLatin1(c.in)), QLatin1String(c.out)) << c.in;
}

TEST(CModuleVersionInfo, BuiltInAndSpecialBuilds) {
  const CModuleVersionInfo self;
  ASSERT_TRUE(self.IsLoaded());
  EXPECT_EQ(self.GetString(CModuleVersionInfo::kProductName), QStringLiteral("Morvexa"));
  EXPECT_EQ(self.GetVersionText(), QStringLiteral(MORVEXA_VERSION_TEXT).section(QLatin1Char('.'), 0, 2));
  EXPECT_FALSE(self.GetString(CModuleVersionInfo::kLegalCopyRight).isEmpty());
  EXPECT_EQ(self.GetString(12), QString());
  EXPECT_EQ(self.GetString(-1), QString());

  CModuleVersionInfo other;
  // The object described this program until now. A failed Load has to clear that, or the old
  // product name would pass for the new file's.
  EXPECT_FALSE(other.Load(QStringLiteral("/bin/sh")));  // no version information
  EXPECT_EQ(other.GetVersionText(), QString());
  EXPECT_EQ(other.GetString(CModuleVersionInfo::kProductName), QString());

  CModuleVersionInfo::Resource r;
  // Each 32-bit word holds two parts, high half first: 4 and 0, then 12 and 7. The text leaves out
  // the fourth part.
  r.productVersionMS = (4u << 16) | 0u;
  r.productVersionLS = (12u << 16) | 7u;
  r.strings[CModuleVersionInfo::kSpecialBuild] = QStringLiteral("Beta");
  other.LoadResource(QStringLiteral("x"), r);
  EXPECT_EQ(other.GetVersionText(), QStringLiteral("4.0.12"));
  r.fileFlags = CModuleVersionInfo::kFlagSpecialBuild;  // flag without the mask bit: not special
  other.LoadResource(QStringLiteral("x"), r);
  EXPECT_EQ(other.GetVersionText(), QStringLiteral("4.0.12"));
  // The flag counts only where the mask covers its bit. Now it does, and the special build text is
  // added in brackets.
  r.fileFlagsMask = 0x3F;
  other.LoadResource(QStringLiteral("x"), r);
  EXPECT_EQ(other.GetVersionText(), QStringLiteral("4.0.12 (Beta)"));
}

TEST(SystemReport, DescribesThisMachine) {
  const QString report = BuildSystemReport();
  EXPECT_TRUE(report.contains(QStringLiteral("Kernel: ") + platform::KernelText())) << report.toStdString();
  int cores = 0, logical = 0;
  ASSERT_TRUE(platform::GetProcessorInformation(cores, logical));
  EXPECT_TRUE(report.contains(QStringLiteral("Logical processors: %1\n").arg(logical)));
  EXPECT_TRUE(report.contains(QStringLiteral("Total physical: ")));
  EXPECT_TRUE(report.contains(QStringLiteral("\n[Disks]\n/")));

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("report.txt"));
  Touch(path, false, "old report");
  QString error;
  ASSERT_TRUE(SaveSystemReport(path, &error)) << error.toStdString();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().startsWith("System Report\n"));
  EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
  EXPECT_FALSE(SaveSystemReport(dir.filePath(QStringLiteral("no/such/folder/r.txt")), &error));
  EXPECT_TRUE(error.contains(QStringLiteral("no/such/folder"))) << error.toStdString();

  // Each step of the save failing in turn: the report saved before stays
  // whole, no name.tmp is left, and the error names the file.
  const std::string local = QFile::encodeName(path).toStdString();
  // Taken from the successful save above; after each fault the file must still match it byte for
  // byte.
  const std::string saved = testsupport::ReadBytesOf(local);
  for (testsupport::FileFault fault : testsupport::AllFileFaults()) {
    SCOPED_TRACE(testsupport::FileFaultName(fault));
    // An error text left over from the round before would otherwise satisfy the check below.
    error.clear();
    {
      // The scope ends before the file is read back, so the fault cannot disturb the comparison.
      testsupport::FileFaultScope scope(fault, local, 1, 10);
      EXPECT_FALSE(SaveSystemReport(path, &error));
      // Shows that the fault was reached; a save that failed for some other reason would prove
      // nothing.
      EXPECT_TRUE(scope.Struck());
    }
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot write ") + path)) << error.toStdString();
    EXPECT_EQ(testsupport::ReadBytesOf(local), saved);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
  }
}

TEST(SystemReport, MailGoesToTheDesktopClient) {
  QTemporaryDir bin, out;
  const QString record = out.filePath(QStringLiteral("mail.txt"));
  QString error;
  {
    PathScope scope(bin.path());  // no xdg-email there
    EXPECT_FALSE(MailFileWithDesktopClient(QStringLiteral("/tmp/x.log"), QStringLiteral("Log Output"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("xdg-email"))) << error.toStdString();
  }
  // Stands in for the real command and only records its arguments. It calls /bin/mv by its full
  // path because PATH holds nothing but the bin folder when it starts.
  Touch(bin.filePath(QStringLiteral("xdg-email")), true,
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.toLocal8Bit() +
            ".part'; done\n/bin/mv '" + record.toLocal8Bit() + ".part' '" + record.toLocal8Bit() + "'\n");
  {
    PathScope scope(bin.path());
    ASSERT_TRUE(MailFileWithDesktopClient(out.filePath(QStringLiteral("Zorvan.log")), QStringLiteral("Log Output"),
                                          &error, QStringLiteral("support@zorvan.com")));
  }
  QElapsedTimer waited;
  waited.start();
  while (!QFile::exists(record) && waited.elapsed() < 30000) QThread::msleep(10);
  QFile f(record);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Options come first and the recipient last. "Log Output" stays on one line, so the subject was
  // passed as one argument.
  EXPECT_EQ(QString::fromLocal8Bit(f.readAll()),
            QStringLiteral("--utf8\n--subject\nLog Output\n--attach\n%1\nsupport@zorvan.com\n")
                .arg(out.filePath(QStringLiteral("Zorvan.log"))));
}
