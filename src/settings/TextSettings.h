// The text settings file of older experiments: a first line, then per
// section a head line "ZQM_<id>\t//<title>" and one line per value, each
// followed by a TAB and a comment. The saver writes every section through the
// section codecs; the loader dispatches each head to its codec and passes the
// lines of sections it does not know over one by one; the probes answer the
// compatibility checks without applying anything.
#pragma once

#include <QString>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "settings/SettingsTarget.h"

constexpr char kTextSettingsFirstLine[] = "//Morvexa Application Settings";
constexpr int kTextSettingsVersion = 40;

// Builds the lines of a text settings file; numbers in the C locale.
class TextSettingsWriter {
 public:
  // "ZQM_%d\t%s\n"
  void Head(int id, const std::string& comment);
  // The default head of a section: its text id and "//" + its title.
  void Head(SettingsSectionId id);
  // "%d\t%s\n"
  void Int(int value, const std::string& comment);
  // "%f\t%s\n" (decimals < 0) or "%.<decimals>f\t%s\n"
  void Real(double value, const std::string& comment, int decimals = -1);
  // "%s\t%s\n"; a QString is written in Latin-1, "?" for what Latin-1 lacks.
  void Text(const std::string& value, const std::string& comment);
  void Text(const QString& value, const std::string& comment);
  // Several integers separated by TAB, then the comment ("%d\t%d\t%d\t%s\n").
  void Ints(std::initializer_list<int> values, const std::string& comment);
  // A row of reals separated by TAB, without a comment ("%f\t%f\n").
  void Row(const std::vector<double>& values);
  void Line(const std::string& raw) { out_ += raw; }

  const std::string& Contents() const { return out_; }

  static std::string FormatReal(double value, int decimals = -1);

 private:
  std::string out_;
};

class TextSettingsSaver {
 public:
  TextSettingsSaver(SettingsTarget& target, const SettingsSectionRegistry& codecs);

  // The whole save sequence, written through name.tmp.
  SettingsError Save(const std::string& path);
  SettingsError BuildFile(std::string& text);
  // Writes one section (1000 is preceded by the file's first line). false
  // when nothing was written.
  bool WriteSection(TextSettingsWriter& out, SettingsSectionId id, const SettingsKeys& keys);

 private:
  void WriteShapes(TextSettingsWriter& out, int source, int zone);
  SettingsTarget& target_;
  const SettingsSectionRegistry& codecs_;
};

// The checks the load command makes: first line, head of section 1000,
// version above 29. Leaves the file at its start.
SettingsError CheckTextSettingsFile(std::FILE* file);

class TextSettingsLoader {
 public:
  TextSettingsLoader(SettingsTarget& target, const SettingsSectionRegistry& codecs);

  void Reset();
  SettingsLoaderState& State() { return state_; }
  void SetProbeOnly(bool on) { state_.probeOnly = on; }

  // Opens, checks, resets, reads the common section and the rest, closes.
  SettingsError Load(const std::string& path);

  // Whether a file that passed CheckTextSettingsFile is whole, read as the
  // loader reads it with nothing applied: TruncatedRecord when its last line
  // has no line end or a section's lines run out before the section does,
  // EndsEarly when a file of this program ("//Morvexa Application
  // Settings") holds no events' common section (1075), which every save
  // writes behind the parts of all sources (the program's predecessor wrote
  // files without it; what follows it, the input events and the
  // experiment-visualisation section, older files lack). `line`, when
  // given, is the line where it ends. Leaves the file at its start and the
  // loader as Reset leaves it.
  SettingsError CheckWhole(std::FILE* file, int* line = nullptr);

  // From the start of the file: skips the first line, the head of section
  // 1000 and its version line, then reads and applies the common settings.
  void ReadCommonSection(std::FILE* file);
  void ReadAll(std::FILE* file);

  // Probes; each reads from the start of the file.
  int ReadFrameRate(std::FILE* file);
  int ProbeFrameSize(std::FILE* file) { return ProbeFrameSizeImpl(file, false); }
  int ProbeFrameSizeScaled(std::FILE* file) { return ProbeFrameSizeImpl(file, true); }
  int ProbeTrackerSettings(std::FILE* file, int trackingMode);
  int ProbeBodySettings(std::FILE* file);
  int ProbeLedSettings(std::FILE* file);
  int ProbeMarkerSettings(std::FILE* file);

  // The section id of a head line's number (10091 heads section 1091), or 0
  // when the loop does not handle it.
  static SettingsSectionId HandledSection(int headNumber);

 private:
  // Reads one section whose head was read; false when nobody reads it (its
  // lines are then passed over as the loop meets them).
  bool ReadSection(SettingsSectionId id, std::FILE* file);
  // Reads heads until one of `wanted`, handing the sections of `pass` to
  // their readers; the wanted id, or 0 at the end of the file.
  SettingsSectionId SeekSection(std::FILE* file, std::initializer_list<SettingsSectionId> wanted,
                                const std::vector<SettingsSectionId>& pass);
  int ProbeFrameSizeImpl(std::FILE* file, bool scaled);
  bool StartProbe(std::FILE* file, bool& savedProbe);

  SettingsTarget& target_;
  const SettingsSectionRegistry& codecs_;
  SettingsLoaderState state_;
};
