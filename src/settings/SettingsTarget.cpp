/*
 * Takes the common settings of section 1000 into a loader's state, whichever form they were read
 * from, and gives each SettingsError code its message.
 */
#include "settings/SettingsTarget.h"

#include <algorithm>

void ApplyCommonRecord(const SettingsCommonRecord& record, SettingsForm form, SettingsLoaderState& state,
                       const SettingsSectionRegistry& codecs) {
  // With 2 configured sources a stored count of 4 becomes 2 and a stored -1 becomes 0, so the
  // result never exceeds what is configured.
  state.sourcesToApply = record.sourceCount < 0 ? 0 : std::min(record.sourceCount, int32_t(state.configuredSources));
  state.trackingMode = (record.trackingMode >= 1 && record.trackingMode <= 4) ? record.trackingMode : 0;
  // The two fields above are set in a probe too; only the codec, which applies the remaining
  // values, is left out.
  if (state.probeOnly) return;
  if (SettingsSectionCodec* codec = codecs.Find(1000)) codec->ApplyCommonSettings(record, form, state);
}

const char* SettingsErrorText(SettingsError e) {
  switch (e) {
    case SettingsError::Ok: return "no error";
    case SettingsError::OpenFailed: return "the file cannot be opened or read";
    case SettingsError::WriteFailed: return "the file cannot be written";
    case SettingsError::RenameFailed: return "the written file cannot replace the old one";
    case SettingsError::BadHeader: return "not a settings file";
    case SettingsError::NotFirstChunk: return "the file does not begin with the common settings";
    case SettingsError::OldVersion: return "the settings file is of an old version";
    case SettingsError::TruncatedHeader: return "the file ends inside a chunk header";
    case SettingsError::TruncatedRecord: return "the file ends inside a record";
    case SettingsError::BadCount: return "a stored count does not fit the file";
    case SettingsError::UnknownTag: return "unknown section tag";
    case SettingsError::TooLarge: return "the file is too large";
    case SettingsError::BadRecord: return "a section record has the wrong size";
    case SettingsError::NotIndexed: return "the section is not in the index";
    case SettingsError::WrongFile: return "the index describes another file";
    case SettingsError::NoRewrite: return "the section cannot be rewritten in place";
    case SettingsError::SizeChanged: return "the section changed its size";
    case SettingsError::EndsEarly: return "the file ends before its last section";
  }
  // Reached only by a value outside the enumeration; the switch has no default label, so a new
  // code needs its own case.
  return "unknown error";
}
