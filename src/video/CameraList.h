// The inventory of the cameras attached at start-up: counts by model, model
// names in bus order, the records that give source slot n its camera (sorted
// by serial number), and the frame-rate ceiling and isochronous packet size
// shared by the cameras of the run.
#pragma once

#include <cstdint>
#include <string>

constexpr int kMaxCameras = 8;

enum class CameraFamily { None, AvtFireWire, PointGrey };

struct AvtCameraRecord {
  uint32_t serial = 0;
  int32_t busIndex = 0;
  int32_t card = 0;
};

struct PgrCameraRecord {
  uint32_t serial = 0;
  int32_t busIndex = 0;
};

class CameraList {
 public:
  CameraList();

  void DetectAvtCameras();
  void DetectPgrCameras();
  // Runs the detection of the family (none: nothing is detected).
  void Detect(CameraFamily family);
  // The start-up's detection: the FireWire bus, and when it holds no
  // supported AVT camera, the Point Grey cameras (a Point Grey system).
  void DetectStartupCameras();

  int GetDirectShowCameraCount() const { return directShowCount_; }
  int GetAvtCameraCount() const { return avtCount_; }
  int GetStingrayCount() const { return stingrayCount_; }
  int GetPikeF032CCount() const { return pikeF032CCount_; }
  int GetPikeF100CCount() const { return pikeF100CCount_; }
  int GetPikeCount() const;
  int GetPgrCameraCount() const { return pgrCount_; }
  int GetFireflyColorCount() const { return fireflyColorCount_; }
  int GetFireflyMonoCount() const { return fireflyMonoCount_; }

  bool IsStingrayF033C(int n) const { return AvtName(n) == kStingrayF033C; }
  bool IsPikeF032C(int n) const { return AvtName(n) == kPikeF032C; }
  bool IsPikeF100C(int n) const { return AvtName(n) == kPikeF100C; }
  bool IsPike(int n) const { return IsPikeF032C(n) || IsPikeF100C(n); }
  bool IsGuppyF033C(int n) const { return AvtName(n) == kGuppyF033C; }
  bool IsFireflyColor(int n) const { return PgrName(n) == kFireflyColor; }
  bool IsFireflyMono(int n) const { return PgrName(n) == kFireflyMono; }

  const std::string& GetAvtModelName(int n) const { return AvtName(n); }
  const std::string& GetPgrModelName(int n) const { return PgrName(n); }
  // Record n of the sorted tables (n outside 0..7: an unset record).
  AvtCameraRecord GetAvtRecord(int n) const;
  PgrCameraRecord GetPgrRecord(int n) const;
  int GetBusiestCardCount() const { return busiestCardCount_; }
  // FireWire cameras connected on card `card` (0 outside the table).
  int GetCamerasOnCard(int card) const { return card >= 0 && card < kMaxCameras ? camerasPerCard_[card] : 0; }
  int GetCommonFrameRate() const { return commonFrameRate_; }
  int GetCommonPacketSize() const { return commonPacketSize_; }

  static constexpr const char* kStingrayF033C = "AVT - Stingray F033C";
  static constexpr const char* kPikeF032C = "AVT - Pike F032C";
  static constexpr const char* kPikeF100C = "AVT - Pike F100C";
  static constexpr const char* kGuppyF033C = "AVT - Guppy F033C";
  static constexpr const char* kFireflyColor = "Firefly MV FMVU-03MTC";
  static constexpr const char* kFireflyMono = "Firefly MV FMVU-03MTM";

  // The frame-rate ladder: rate rounded down to 1, 5, 10, 15, 20, 30 ... 200;
  // 200 or more, and below 1, stay as they are.
  static int RoundDownOnLadder(int rate);
  // Ascending by serial as unsigned numbers; equal serials keep their order.
  template <typename Record>
  static void SortBySerial(Record* records, int count);

 private:
  const std::string& AvtName(int n) const;
  const std::string& PgrName(int n) const;
  void ClearPgrCameras();

  int32_t directShowCount_ = 0;
  int32_t avtCount_ = 0;
  int32_t stingrayCount_ = 0;
  int32_t pikeF032CCount_ = 0;
  int32_t pikeF100CCount_ = 0;
  int32_t pgrCount_ = 0;
  int32_t fireflyColorCount_ = 0;
  int32_t fireflyMonoCount_ = 0;
  std::string avtNames_[kMaxCameras];
  std::string pgrNames_[kMaxCameras];
  AvtCameraRecord avtRecords_[kMaxCameras];
  int32_t camerasPerCard_[kMaxCameras] = {};
  int32_t busiestCardCount_ = 0;
  int32_t commonFrameRate_ = 0;
  int32_t commonPacketSize_ = 0;
  PgrCameraRecord pgrRecords_[kMaxCameras];
};

template <typename Record>
void CameraList::SortBySerial(Record* records, int count) {
  int i = 0;
  while (i + 1 < count) {
    if (records[i].serial > records[i + 1].serial) {
      std::swap(records[i], records[i + 1]);
      if (i > 0) --i;
    } else {
      ++i;
    }
  }
}

extern CameraList g_CameraList;
// Cameras the SDK reports on the bus (connected or not, supported or not),
// at most the number of source slots.
extern int DetectedCameraCount;
