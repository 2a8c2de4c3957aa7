/*
 * Builds the section codecs, keeps them alive and hands them to a registry under their section
 * ids. It also holds the lookups the codecs share, which turn a source index or a block set into
 * one usable object or null.
 */
#include "sections/SectionCodecs.h"

#include "sections/SourceSettingsTarget.h"

// Duplicates count as absent, since nothing tells which one should win.
const SettingsBlock* OnlyBlock(const SettingsBlockSet& set, SettingsSectionId id) {
  return set.GetBlockCount(id) == 1 ? set.GetBlock(id, 0) : nullptr;
}

SectionCodecBase::SectionCodecBase(SourceSettingsTarget& target) : target_(target), app_(target.App()) {}

SourceEngine* SectionCodecBase::EngineOf(const SettingsLoaderState& state, int source) const {
  // With 2 configured sources, indices 0 and 1 pass; the range is tested before the target is
  // asked.
  return source >= 0 && source < state.configuredSources ? target_.Engine(source) : nullptr;
}

SourceEngine* SectionCodecBase::TextEngine(const SettingsLoaderState& state) const {
  return state.probeOnly ? nullptr : EngineOf(state, state.currentSource);
}

SectionCodecSet::SectionCodecSet(SourceSettingsTarget& target) {
  // Pairs a codec with its ids; an id missing from its list is not registered, even if the codec
  // handles it.
  auto add = [&](std::unique_ptr<SettingsSectionCodec> codec, std::vector<SettingsSectionId> ids) {
    entries_.push_back({std::move(codec), std::move(ids)});
  };
  add(MakeGlobalViewSections(target), {1000, 1003, 1004, 1037});
  add(MakeRecordingSections(target), {1001, 1009, 1080, 1082, 1085, 1087});
  add(MakeCameraSections(target), {1007, 1040, 1048, 1079, 1081, 1008});
  add(MakeSyncSections(target), {1041, 1060, 1091, 5000, 5001});
  add(MakeBodyTrackerSections(target), {1014, 1045, 1072, 1034});
  add(MakeLedTrackerSections(target), {1015, 1073, 1016, 1020, 1032});
  add(MakeMarkerTrackerSections(target), {1017, 1066, 1074, 1018, 1043, 1065, 1021, 1033});
  add(MakeCalibrationSections(target), {1010, 1011, 1012});
  add(MakeVisualisationSections(target), {1019, 1038, 1055, 1089});
  add(MakeArenaSections(target), {1022, 1023, 1024, 1025, 1026, 1027, 1028, 1029, 1076, 1077});
  add(MakeSequenceSections(target), {1030, 1090});
  add(MakeEventSections(target), {1031, 1054, 1078, 1083, 1084, 1035, 1086, 1075});
  add(MakeConnectionSections(target), {1046, 1049, 1050, 1051, 1052, 1053, 1061, 1062, 1063});
  add(MakeThreeDSections(target), {1042, 1044, 1047, 1056, 1057, 1058, 1059, 1064, 1067, 1068, 1069, 1070, 1071});
  add(MakeBackgroundSection(target), {1036});
}

SectionCodecSet::~SectionCodecSet() = default;

// The registry receives raw pointers while entries_ keeps ownership, so this set must outlive any
// use of them.
void SectionCodecSet::RegisterAll(SettingsSectionRegistry& registry) {
  for (Entry& e : entries_)
    for (SettingsSectionId id : e.ids) registry.Register(id, e.codec.get());
}

