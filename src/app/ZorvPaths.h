// Where the program and its companions live: the program's folder, the
// maker's default folders, the per-user configuration folder, finding and
// starting companion programs; the program's version information; and a
// tag-name helper for the GUI-state files.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

class ZorvPaths {
 public:
  static constexpr int kCompanionCount = 6;
  // The companion row of the acquisition software's folder.
  static constexpr int kAcquisitionSoftwareRow = 4;

  // systemRoot prefixes the maker's fixed default folders (empty: "/");
  // tests hand a scratch folder.
  explicit ZorvPaths(const QString& systemRoot = QString());

  // Full file name of the running executable (empty when it cannot be read).
  QString GetModulePath() const { return modulePath_; }
  // The executable's folder, else the maker's default program folder, when
  // it exists now; else empty. Ends with "/".
  QString GetProgramFolder() const;
  // The default folder of companion program row 0..5 when it exists, else empty.
  QString GetCompanionFolder(int row) const;
  // The maker's fixed default folder of a companion row (existing or not).
  QString GetCompanionDefaultFolder(int row) const;
  // The first existing file of that name in the program folder, the
  // companion folders (rows 0..5), then along PATH; an absolute name when it
  // exists; empty when none. The current folder is not searched.
  QString FindProgram(const QString& fileName) const;
  // Finds the program (a name ending in ".exe" is also looked for without
  // it) and starts it detached with the argument, if any, as its single
  // argument; no shell is involved. False when not found or not started.
  bool RunProgram(const QString& name, const QString& argument) const;

  // The per-user configuration folder: roaming application data, "/Zorvan",
  // "/Config_" + applicationName + "/"; both folders are created when missing.
  static QString GetConfigFolder(const QString& applicationName);
  // The program's own configuration folder, ".../Zorvan/Config_Morvexa/",
  // which every test program and tool shares too: the program's capture
  // logs, layouts and devices file. The executable is named in lower case,
  // as programs are here; the folder keeps the program's name.
  static QString GetProgramConfigFolder();

  static bool FolderExists(const QString& path);
  static bool FileExists(const QString& path);  // an existing non-folder
  // Appends "/" to a non-empty text that ends in neither "/" nor "\".
  static QString AddTrailingSeparator(const QString& path);
  // The path without its last component, always followed by "/" ("/a/b.txt"
  // -> "/a/", "/b.txt" -> "//").
  static QString GetFolderOfPath(const QString& path);
  // The last path component.
  static QString GetFileName(const QString& path);
  // The text without the extension of its last component.
  static QString RemoveExtension(const QString& path);
  // The executable of that bare name along PATH (absolute entries only), or empty.
  static QString FindOnSearchPath(const QString& fileName);
  // Starts a program with an argument list, detached; no shell.
  static bool StartDetached(const QString& program, const QStringList& arguments);

 private:
  QString modulePath_;
  QString moduleFolder_;
  QString defaultMakerFolder_;
  std::array<QString, kCompanionCount> companionDefault_;
};

// Version information of the running program. Linux executables carry no
// version resource, so the product name, version and legal notice are the
// values built into the program.
class CModuleVersionInfo {
 public:
  static constexpr int kStringCount = 12;
  enum StringIndex {
    kCompanyName, kFileDescription, kFileVersion, kInternalName, kLegalCopyRight, kOriginalFileName,
    kProductName, kProductVersion, kComments, kLegalTrademarks, kPrivateBuild, kSpecialBuild
  };
  static constexpr uint32_t kFlagSpecialBuild = 0x20;

  // The version resource's content that the program reads.
  struct Resource {
    std::array<QString, kStringCount> strings;
    uint32_t productVersionMS = 0;  // major << 16 | minor
    uint32_t productVersionLS = 0;  // third << 16 | fourth
    uint32_t fileFlagsMask = 0;
    uint32_t fileFlags = 0;
  };

  // Loads the running program's information.
  CModuleVersionInfo();
  // True for the running executable's path (its built-in information);
  // anything else has no version information here: false, nothing loaded.
  bool Load(const QString& path);
  void LoadResource(const QString& path, const Resource& resource);
  bool IsLoaded() const { return loaded_; }

  // The string of that index; empty above 11 or when nothing is loaded.
  QString GetString(int index) const;
  // "%d.%d.%d" of the product version, "%d.%d.%d (%s)" with the special
  // build text when the flags mark a special build; empty when not loaded.
  QString GetVersionText() const;

  // The built-in information (version from the build).
  static Resource BuiltInResource();

 private:
  bool loaded_ = false;
  QString modulePath_;
  Resource resource_;
};

// The text as an XML element name: blank - * / ! , . ? = ( ) [ ] { } : ;
// become "_", and a leading digit gets an "N" in front.
QString MakeXmlTagName(const QString& text);
