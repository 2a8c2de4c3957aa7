/*
 * Finds the attached cameras through the FireGrab and FlyCapture2 libraries and works out the
 * limits they share. A detection clears its family's results, walks the bus, connects briefly to
 * each camera to read its name and serial number, counts the supported models and sorts the
 * records by serial. Names stay in bus order, so entry n of a name table and entry n of a record
 * table can be different cameras; a record's busIndex links the two. Both detections write
 * DetectedCameraCount, so the later one decides unless its caller restores the value.
 */
#include "video/CameraList.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "devices/firegrab/FGCamera.h"
#include "devices/flycapture2/FlyCapture2.h"
#include "video/VideoSourceTable.h"

CameraList g_CameraList;
int DetectedCameraCount = 0;

namespace {
constexpr uint32_t kRegUniqueIdLow = 0xf0000410;
const std::string kEmpty;
}  // namespace

CameraList::CameraList() = default;

// The two models are not added up: two F032C and one F100C give 2.
int CameraList::GetPikeCount() const {
  if (pikeF032CCount_ > 0) return pikeF032CCount_;
  if (pikeF100CCount_ > 0) return pikeF100CCount_;
  return 0;
}

// The result is a reference, so an index out of range needs a lasting empty string, not a
// temporary.
const std::string& CameraList::AvtName(int n) const { return n >= 0 && n < kMaxCameras ? avtNames_[n] : kEmpty; }
const std::string& CameraList::PgrName(int n) const { return n >= 0 && n < kMaxCameras ? pgrNames_[n] : kEmpty; }

AvtCameraRecord CameraList::GetAvtRecord(int n) const {
  return n >= 0 && n < kMaxCameras ? avtRecords_[n] : AvtCameraRecord{};
}
PgrCameraRecord CameraList::GetPgrRecord(int n) const {
  return n >= 0 && n < kMaxCameras ? pgrRecords_[n] : PgrCameraRecord{};
}

// Looks for the two neighbouring steps that enclose the rate: 26 lies between 20 and 30 and gives
// 20. The loop ends before the last of the 17 steps because it also reads step k + 1.
int CameraList::RoundDownOnLadder(int rate) {
  static const int kLadder[] = {1, 5, 10, 15, 20, 30, 40, 50, 60, 70, 80, 100, 120, 140, 160, 180, 200};
  for (int k = 0; k < 16; ++k)
    if (kLadder[k] <= rate && rate < kLadder[k + 1]) return kLadder[k];
  return rate;
}

void CameraList::Detect(CameraFamily family) {
  if (family == CameraFamily::AvtFireWire) DetectAvtCameras();
  else if (family == CameraFamily::PointGrey) DetectPgrCameras();
}

void CameraList::DetectStartupCameras() {
  DetectAvtCameras();
  ClearPgrCameras();
  if (avtCount_ > 0) return;
  // The FireWire node count stays the detected count unless Point Grey
  // cameras take the system over.
  const int fireWireNodes = DetectedCameraCount;
  DetectPgrCameras();
  if (pgrCount_ == 0) DetectedCameraCount = fireWireNodes;
}

void CameraList::ClearPgrCameras() {
  pgrCount_ = fireflyColorCount_ = fireflyMonoCount_ = 0;
  for (auto& name : pgrNames_) name.clear();
  for (auto& record : pgrRecords_) record = PgrCameraRecord{};
}

void CameraList::DetectAvtCameras() {
  std::fill(std::begin(camerasPerCard_), std::end(camerasPerCard_), 0);
  // A detection describes the bus as it is now, not added to an earlier one.
  avtCount_ = stingrayCount_ = pikeF032CCount_ = pikeF100CCount_ = 0;
  for (auto& name : avtNames_) name.clear();
  for (auto& record : avtRecords_) record = AvtCameraRecord{};
  if (FGInitModule(nullptr) != FCE_NOERROR) {
    // The module is not ours to end: ending it would cut off whoever holds it.
    DetectedCameraCount = 0;
    return;
  }
  // From here on each way out has to call FGExitModule to balance the successful start.
  FGNODEINFO nodes[kMaxCameras];
  uint32_t nodeCount = 0;
  const uint32_t listed = FGGetNodeList(nodes, kMaxCameras, &nodeCount);
  if (listed != FCE_NOERROR) nodeCount = 0;
  DetectedCameraCount = std::min<int>(int(nodeCount), g_NumSourceSlots);
  if (nodeCount == 0) {
    FGExitModule();
    return;
  }
  int ceiling[kMaxCameras] = {};   // 0: none noted
  int capacity[kMaxCameras] = {};  // 0: none noted
  for (uint32_t i = 0; i < nodeCount && i < uint32_t(kMaxCameras); ++i) {
    CFGCamera camera;
    if (camera.Connect(&nodes[i].Guid, nullptr) == FCE_NOERROR) {
      char name[128] = {};
      if (camera.GetDeviceName(name, sizeof(name)) == FCE_NOERROR) avtNames_[i] = name;
      uint32_t serial = 0;
      camera.ReadRegister(kRegUniqueIdLow, &serial);
      avtRecords_[i].serial = serial;
      avtRecords_[i].busIndex = int32_t(i);
      uint32_t card = 0;
      if (camera.GetParameter(FGP_CARD, &card) == FCE_NOERROR) {
        avtRecords_[i].card = int32_t(card);
        // A card number outside the table is counted on no card.
        if (card < uint32_t(kMaxCameras)) ++camerasPerCard_[card];
      }
      // The link speed is noted only for a camera that takes this format. Speed code 2 gives 1024
      // << 2 = 4096; codes above 3 are ignored.
      if (camera.SetParameter(FGP_IMAGEFORMAT, MakeImageFormat(7, 0, kColorCodingYuv422)) == FCE_NOERROR) {
        uint32_t speed = 0;
        if (camera.GetParameter(FGP_PHYSPEED, &speed) == FCE_NOERROR && speed <= 3) capacity[i] = 1024 << speed;
      }
      const std::string& model = avtNames_[i];
      if (model == kStingrayF033C) {
        ++stingrayCount_;
        ++avtCount_;
        ceiling[i] = 80;
      } else if (model == kPikeF032C) {
        ++pikeF032CCount_;
        ++avtCount_;
        ceiling[i] = 200;
      } else if (model == kPikeF100C) {
        ++pikeF100CCount_;
        ++avtCount_;
        ceiling[i] = 60;
      }
      camera.Disconnect();
    }
  }
  // At least 1, because it is a divisor below even when no camera reported its card.
  busiestCardCount_ = std::max(1, *std::max_element(std::begin(camerasPerCard_), std::end(camerasPerCard_)));
  // Start values above every limit noted above; with no supported model, 10000 passes the ladder
  // unchanged.
  commonFrameRate_ = 10000;
  commonPacketSize_ = 100000;
  // Cameras on one card share its bandwidth, so each limit is divided by the fullest card's count
  // and the lowest result holds for all. Three Stingrays on one card: 80 / 3 = 26, then 20 on the
  // ladder; a capacity of 4096 gives 1365.
  for (int i = 0; i < kMaxCameras; ++i) {
    if (ceiling[i] > 0) commonFrameRate_ = std::min(commonFrameRate_, ceiling[i] / busiestCardCount_);
    if (capacity[i] > 0) commonPacketSize_ = std::min(commonPacketSize_, capacity[i] / busiestCardCount_);
  }
  commonFrameRate_ = RoundDownOnLadder(commonFrameRate_);
  // Sorted last, because until here the records are filled by bus index.
  if (nodeCount >= 2) SortBySerial(avtRecords_, std::min<int>(int(nodeCount), kMaxCameras));
  FGExitModule();
}

void CameraList::DetectPgrCameras() {
  // As the FireWire detection: the bus as it is now, not added to an earlier one.
  ClearPgrCameras();
  FlyCapture2::BusManager bus;
  unsigned int count = 0;
  if (bus.GetNumOfCameras(&count) != FlyCapture2::PGRERROR_OK) count = 0;
  DetectedCameraCount = std::min<int>(int(count), g_NumSourceSlots);
  if (count == 0) return;
  const unsigned int listed = std::min<unsigned int>(count, kMaxCameras);
  for (unsigned int i = 0; i < listed; ++i) {
    FlyCapture2::PGRGuid guid;
    // A camera that fails here keeps an empty name and an unset record, and the loop goes on with
    // the next.
    if (bus.GetCameraFromIndex(i, &guid) != FlyCapture2::PGRERROR_OK) continue;
    FlyCapture2::Camera camera;
    if (camera.Connect(&guid) != FlyCapture2::PGRERROR_OK) continue;
    FlyCapture2::CameraInfo info;
    if (camera.GetCameraInfo(&info) == FlyCapture2::PGRERROR_OK) {
      pgrNames_[i] = info.modelName;
      pgrRecords_[i].serial = info.serialNumber;
      pgrRecords_[i].busIndex = int32_t(i);
    }
    camera.SetVideoModeAndFrameRate(FlyCapture2::VIDEOMODE_640x480Y8, FlyCapture2::FRAMERATE_30);
    if (pgrNames_[i] == kFireflyColor) {
      ++fireflyColorCount_;
      ++pgrCount_;
    } else if (pgrNames_[i] == kFireflyMono) {
      ++fireflyMonoCount_;
      ++pgrCount_;
    }
    camera.Disconnect();
  }
  // A fixed ceiling, not divided among cards as for FireWire.
  commonFrameRate_ = 50;
  if (count >= 2) SortBySerial(pgrRecords_, int(listed));
}
