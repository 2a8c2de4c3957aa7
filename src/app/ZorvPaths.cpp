/*
 * Works out where the program and its companions are installed, finds and starts programs there or
 * along PATH, and supplies version details for the running executable. A ZorvPaths object fixes
 * its candidate folders when it is constructed, and its queries check again that they exist.
 * RunProgram builds on FindProgram, which goes through those folders before PATH, and hands the
 * result to StartDetached. The path of the running executable serves both classes: one takes the
 * program folder from it, the other accepts only that file as a source of version information.
 */
#include "app/ZorvPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "platform/Folders.h"

namespace {

// The maker's fixed folders. The Windows program also read each companion's
// folder from that program's own registry entry and the maker's folder from
// an application key that no caller ever handed in; neither exists here, so
// only these fixed folders are searched.
constexpr const char* kDefaultMakerFolder = "/opt/zorvan/bin/";
// The position is the row number callers pass, so reordering would break kAcquisitionSoftwareRow,
// which is 4. Each text starts with a slash because a root is put before it, and ends with one
// because file names are appended directly.
constexpr const char* kCompanionDefaults[ZorvPaths::kCompanionCount] = {
    "/opt/tarsel/dalvero/",    // outside party's analysis program
    "/opt/zorvan/brovalt-v3/",
    "/opt/zorvan/zorvutil/",
    "/opt/zorvan/kestrova/",
    "/opt/zorvan/gorvelan/",   // the acquisition software's folder
    "/opt/zorvan/selmora/",
};

QString ExecutablePath() {
  // The kernel's link works even before a Qt application object exists; the fallback needs that
  // object.
  const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  if (!self.isEmpty()) return self;
  return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

}  // namespace

ZorvPaths::ZorvPaths(const QString& systemRoot) {
  // Trailing slashes go because the fixed folders bring their own: "/tmp/x/" leads to
  // "/tmp/x/opt/zorvan/bin/", and "/" becomes empty.
  QString root = systemRoot;
  while (root.endsWith(QLatin1Char('/'))) root.chop(1);
  modulePath_ = ExecutablePath();
  if (!modulePath_.isEmpty()) {
    moduleFolder_ = GetFolderOfPath(modulePath_);
    if (!FolderExists(moduleFolder_)) moduleFolder_.clear();
  }
  defaultMakerFolder_ = root + QLatin1String(kDefaultMakerFolder);
  // A folder missing now stays unknown to this object even if it is created later. Companion
  // folders are stored unchecked and tested at each query, so a later installation is noticed.
  if (!FolderExists(defaultMakerFolder_)) defaultMakerFolder_.clear();
  for (int i = 0; i < kCompanionCount; ++i) companionDefault_[size_t(i)] = root + QLatin1String(kCompanionDefaults[i]);
}

QString ZorvPaths::GetProgramFolder() const {
  if (FolderExists(moduleFolder_)) return moduleFolder_;
  if (FolderExists(defaultMakerFolder_)) return defaultMakerFolder_;
  return {};
}

QString ZorvPaths::GetCompanionDefaultFolder(int row) const {
  if (row < 0 || row >= kCompanionCount) return {};
  return companionDefault_[size_t(row)];
}

QString ZorvPaths::GetCompanionFolder(int row) const {
  // A row out of range yields an empty text, which FolderExists rejects, so no range check is
  // needed here.
  const QString f = GetCompanionDefaultFolder(row);
  return FolderExists(f) ? f : QString();
}

QString ZorvPaths::FindProgram(const QString& fileName) const {
  if (fileName.isEmpty()) return {};
  if (QDir::isAbsolutePath(fileName)) return FileExists(fileName) ? fileName : QString();
  QStringList folders{GetProgramFolder()};
  for (int row = 0; row < kCompanionCount; ++row) folders.append(GetCompanionFolder(row));
  for (const QString& folder : folders) {
    // With an empty folder the candidate would be the bare name, which resolves against the
    // current folder.
    if (folder.isEmpty()) continue;
    const QString candidate = folder + fileName;
    if (FileExists(candidate)) return candidate;
  }
  // A relative name with a slash, such as "sub/tool", is tried below the known folders but never
  // along PATH.
  if (fileName.contains(QLatin1Char('/'))) return {};
  return FindOnSearchPath(fileName);
}

QString ZorvPaths::FindOnSearchPath(const QString& fileName) {
  // An empty or relative PATH entry would mean the current folder: skipped.
  QStringList absolute;
  for (const QString& p : qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
    if (p.startsWith(QLatin1Char('/'))) absolute.append(p);
  // The early return for an empty list matters: findExecutable given no folders falls back to PATH
  // itself, including the entries just filtered out.
  if (absolute.isEmpty() || fileName.isEmpty() || fileName.contains(QLatin1Char('/'))) return {};
  return QStandardPaths::findExecutable(fileName, absolute);
}

bool ZorvPaths::RunProgram(const QString& name, const QString& argument) const {
  QString file = FindProgram(name);
  // Lets a Windows-style name find its counterpart: "Tool.exe" is tried first, then "Tool". The
  // comparison is case-sensitive, so "Tool.EXE" gets no second try.
  if (file.isEmpty() && name.endsWith(QLatin1String(".exe"))) file = FindProgram(name.left(name.size() - 4));
  if (file.isEmpty()) return false;
  QStringList args;
  // An argument with spaces stays one argument, and an empty one is left out rather than passed as
  // an empty string.
  if (!argument.isEmpty()) args.append(argument);
  return StartDetached(file, args);
}

QString ZorvPaths::GetConfigFolder(const QString& applicationName) {
  const QString maker = platform::RoamingAppDataFolder() + QStringLiteral("/Zorvan");
  const QString config = maker + QStringLiteral("/Config_") + applicationName + QLatin1Char('/');
  // The outer folder comes first because the other lies inside it. The path is returned without
  // testing that either exists.
  platform::EnsureFolder(maker);
  platform::EnsureFolder(config);
  return config;
}

QString ZorvPaths::GetProgramConfigFolder() { return GetConfigFolder(QStringLiteral("Morvexa")); }

bool ZorvPaths::FolderExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

bool ZorvPaths::FileExists(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo fi(path);
  // Links are followed, so a link whose target is gone does not count as existing.
  return fi.exists() && !fi.isDir();
}

QString ZorvPaths::AddTrailingSeparator(const QString& path) {
  if (path.isEmpty() || path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))) return path;
  return path + QLatin1Char('/');
}

QString ZorvPaths::GetFolderOfPath(const QString& path) {
  QString p = path;
  // A trailing slash belongs to the last component, so "/a/b/" gives "/a/", just as "/a/b" does.
  if (p.endsWith(QLatin1Char('/')) && p.size() > 1) p.chop(1);
  const int slash = p.lastIndexOf(QLatin1Char('/'));
  // The root keeps its separator, and one is always appended.
  QString folder = slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : p.left(slash);
  return folder + QLatin1Char('/');
}

QString ZorvPaths::GetFileName(const QString& path) {
  QString p = path;
  const bool trailing = p.endsWith(QLatin1Char('/')) && p.size() > 1;
  if (trailing) p.chop(1);
  // The slash removed for the search is put back: "/a/b/" gives "b/". Without any slash the
  // position is -1, and the whole text is taken.
  return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1) + (trailing ? QStringLiteral("/") : QString());
}

QString ZorvPaths::RemoveExtension(const QString& path) {
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  const int dot = path.lastIndexOf(QLatin1Char('.'));
  // A dot before the last slash belongs to a folder, so "/a.b/c" stays whole. With neither
  // character both positions are -1 and the text is returned unchanged.
  return dot > slash ? path.left(dot) : path;
}

bool ZorvPaths::StartDetached(const QString& program, const QStringList& arguments) {
  if (program.isEmpty()) return false;
  // True tells only that the process was launched, not how it ends.
  return QProcess::startDetached(program, arguments);
}

// ---- CModuleVersionInfo ----

CModuleVersionInfo::CModuleVersionInfo() { Load(ExecutablePath()); }

CModuleVersionInfo::Resource CModuleVersionInfo::BuiltInResource() {
  Resource r;
  const QString version = QString::fromLatin1(MORVEXA_VERSION_TEXT);
  const QStringList parts = version.split(QLatin1Char('.'));
  // A missing or non-numeric part counts as 0, and the mask keeps a large one out of its
  // neighbour's half. "1.2.3" gives 0x00010002 and 0x00030000.
  auto part = [&](int i) { return uint32_t(parts.value(i).toUInt()) & 0xFFFFu; };
  r.productVersionMS = (part(0) << 16) | part(1);
  r.productVersionLS = (part(2) << 16) | part(3);
  r.strings[kCompanyName] = QStringLiteral("Zorvan Inc");
  r.strings[kFileDescription] = QStringLiteral("Morvexa with Tracking and Behavior Features");
  r.strings[kFileVersion] = version;
  r.strings[kInternalName] = QStringLiteral("Morvexa");
  r.strings[kLegalCopyRight] = QStringLiteral("Copyright (C) Zorvan Inc. All rights reserved.");
  r.strings[kOriginalFileName] = QStringLiteral("morvexa");
  r.strings[kProductName] = QStringLiteral("Morvexa");
  r.strings[kProductVersion] = version;
  return r;
}

bool CModuleVersionInfo::Load(const QString& path) {
  // Everything is reset before the test, so a failed load leaves nothing of an earlier one behind.
  loaded_ = false;
  modulePath_.clear();
  resource_ = Resource{};
  // Canonical paths are compared, so a link to the executable is accepted too.
  if (path.isEmpty() || QFileInfo(path).canonicalFilePath() != QFileInfo(ExecutablePath()).canonicalFilePath())
    return false;
  LoadResource(path, BuiltInResource());
  return true;
}

// Takes any path and content unchecked. The built-in resource leaves the flags at 0, so a special
// build can be marked only through this call.
void CModuleVersionInfo::LoadResource(const QString& path, const Resource& resource) {
  modulePath_ = path;
  resource_ = resource;
  loaded_ = true;
}

QString CModuleVersionInfo::GetString(int index) const {
  if (!loaded_ || index < 0 || index >= kStringCount) return {};
  return resource_.strings[size_t(index)];
}

QString CModuleVersionInfo::GetVersionText() const {
  if (!loaded_) return {};
  QString text = QStringLiteral("%1.%2.%3")
                     .arg(resource_.productVersionMS >> 16)
                     .arg(resource_.productVersionMS & 0xFFFFu)
                     .arg(resource_.productVersionLS >> 16);
  if ((resource_.fileFlagsMask & kFlagSpecialBuild) && (resource_.fileFlags & kFlagSpecialBuild))
    text += QStringLiteral(" (%1)").arg(resource_.strings[kSpecialBuild]);
  return text;
}

// Replaces characters one for one, then guards the first: "3D view (top)" becomes
// "N3D_view__top_". Different texts can end up equal, as "a b" and "a-b" do, and an empty text
// stays empty.
QString MakeXmlTagName(const QString& text) {
  static const QString replaced = QStringLiteral(" -*/!,.?=()[]{}:;");
  QString out = text;
  for (QChar& c : out)
    if (replaced.contains(c)) c = QLatin1Char('_');
  if (!out.isEmpty() && out.at(0) >= QLatin1Char('0') && out.at(0) <= QLatin1Char('9')) out.prepend(QLatin1Char('N'));
  return out;
}
