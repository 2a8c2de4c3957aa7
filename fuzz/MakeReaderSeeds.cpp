// Writes the seeds of the reader fuzz targets with the program's own writers
// where it has one: calibration files (binary, and the older text form),
// GUI-state documents, overlay selection files, background images, DVT text,
// acquisition-link messages, a text settings file of two sources, session
// arena and calibration files, experiment files of the current and the
// oldest version, track files (for their duration and the analysis replay)
// finished and as a recording cut short leaves them, DVT text with a torn
// last line, per-frame record headers with a frame, an MPEG-4 recording that
// carries its setup's settings, whole and cut short, and a devices file. Each
// lands in <corpus folder>/<target>/.
//   fuzz_make_reader_seeds <corpus folder>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "FuzzArena.h"
#include "FuzzCalibHost.h"
#include "FuzzSectionEngines.h"
#include "avi/Mpeg4AviWriter.h"
#include "analysis/AnalysisSelectionFiles.h"
#include "analysis/ZQM_AnalElem.h"
#include "calib3d/CZyrema.h"
#include "experiments/ExperimentFiles.h"
#include "experiments/SessionArenaFile.h"
#include "experiments/SessionCalibrationFile.h"
#include "experiments/ZQM_Descr.h"
#include "experiments/ZQM_Experiment.h"
#include "framelib/ZorvPropExchange.h"
#include "platform/CopyDataServer.h"
#include "platform/FileSteps.h"
#include "recording/DvtFile.h"
#include "recording/TrackFileHeader.h"
#include "settings/AviFrameData.h"
#include "settings/SettingsBlockSet.h"

namespace {

QString root;

QString Target(const char* target, const char* name) {
  QDir().mkpath(root + "/" + target);
  return root + "/" + target + "/" + name;
}

bool Write(const char* target, const char* name, const QByteArray& bytes) {
  QFile f(Target(target, name));
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ReadBack(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every write from now on lets `allowed` bytes through and fails as a full
// volume does; RestoreWrites() lifts it.
void FillVolumeAfter(size_t allowed) {
  platform::SetFileFaultPlanForTesting([allowed](platform::FileStep step, const std::string&, size_t& through) {
    if (step != platform::FileStep::Write) return 0;
    through = allowed;
    return ENOSPC;
  });
}
void RestoreWrites() { platform::SetFileFaultPlanForTesting(nullptr); }

QByteArray Bytes(uint8_t first, const std::vector<uint8_t>& rest) {
  QByteArray b(1, char(first));
  b.append(reinterpret_cast<const char*>(rest.data()), qsizetype(rest.size()));
  return b;
}

bool Calibration() {
  FuzzCalibHost host;
  SetCalib3DHost(&host);
  CZyrema z(64, 48, false);
  SetZyrema(&z);
  z.SetSnapshotCount(2);
  for (int c = 0; c < 2; ++c) {
    z.SetCameraMatrix(c, cv::Matx33d(80 + c, 0, 32, 0, 81, 24, 0, 0, 1));
    z.SetDistortion(c, cv::Vec4d(-0.1, 0.01 * c, 0.001, -0.002));
    z.CreateExtrinsics(c, 3);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 6; ++k) z.Extrinsics(c).at<double>(r, k) = 0.01 * r + k + 10 * c;
    z.SetSide(c, c % 2);
  }
  z.CreatePairMatrices();
  z.SetPairMatrix(0, cv::Matx33d(1, 2, 3, 4, 5, 6, 7, 8, 9));
  z.SetPairwiseCalibrated(true);
  z.SetCalibrated(true);
  const bool ok = z.SaveCalibration(Target("fuzz_calibration_file", "two-cameras.kcf"));
  SetZyrema(nullptr);
  SetCalib3DHost(nullptr);
  // The text form older versions wrote (the program reads it, never writes it).
  QByteArray text = "Zorvan calibration file 3D\n8x5\n24.88\n1\n3\n3\n1\n0\nCamera calib param\n";
  for (int c = 1; c <= 2; ++c)
    text += QByteArray::number(c) + " Camera\n810\t0\t321\t0\t811\t241\t0\t0\t1\n-0.1\t0\t0\t0\n"
            "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\n0.2\t0.3\n0.25\n";
  text += "1 ZQM_1059\n1\t0\t0\t0\t1\t0\t0\t0\t1\nZQM_1064\n2\n0\t1\n";
  return ok && Write("fuzz_calibration_file", "text-form.kcf", text);
}

bool GuiState() {
  auto doc = CZorvPropExchange::CreateStoring(QStringLiteral("Settings"));
  int theme = 2;
  bool hide = true;
  QString name = QStringLiteral("Tracking");
  QByteArray state("\x01\x02\x03\xff", 4);
  CZorvPropExchange* gui = doc->GetSection(QStringLiteral("ZorvGUI"));
  gui->ExchangeInt(QStringLiteral("ZorvGUITheme"), theme);
  gui->ExchangeBool(QStringLiteral("HideTitleBars"), hide);
  CZorvPropExchange* panes = doc->GetSection(QStringLiteral("DockingPane"));
  for (int id = 101; id <= 103; ++id) {
    CZorvPropExchange* pane = panes->AddSection(QStringLiteral("Pane"));
    pane->ExchangeInt(QStringLiteral("Id"), id);
    pane->ExchangeString(QStringLiteral("Name"), name);
    pane->ExchangeBinary(QStringLiteral("State"), state);
    pane->AddSection(QStringLiteral("Options"))->ExchangeInt(QStringLiteral("Position"), id);
  }
  return Write("fuzz_gui_state_xml", "layout.xml", doc->ToXml());
}

bool SelectionFiles() {
  ZQM_AnalElemList l;
  l.Rebuild(true, 1, 1);
  l.Global()->SetSlotSelected(1, false);
  l.At(1)->SetSlotSelected(3, false);
  l.SetObjectSelection(false, 1, -1);
  ZQM_Experiment e;
  for (int i = 0; i < 6; ++i) {
    e.sessions.push_back(std::make_unique<ZQM_Trial>());
    e.sessions.back()->number = i * 3 - 2;
  }
  e.sessions[1]->includedInAnalysis = 0;
  e.sessions[4]->includedInAnalysis = 0;
  // The first byte: bit 0 the file kind, bit 1 an arena, bits 4-5 the
  // zones, bits 6-7 the sequences.
  return Write("fuzz_selection_files", "parameters.tvap", Bytes(0x52, EncodeAnalysisParameters(l, true))) &&
         Write("fuzz_selection_files", "excluded.tves", Bytes(0x01, EncodeExcludedSessions(&e)));
}

bool Background() {
  SourceEngine engine;
  engine.Init(0, 1, 64, 48);
  std::vector<uint8_t> pixels(size_t(64) * 48 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 13);
  bool ok = false;
  engine.SetBackgroundFromImage(64, 48, pixels.data(), pixels.size(), ok);
  return ok && engine.WriteBackgroundImage(Target("fuzz_background_file", "background.bgr"));
}

bool Dvt() {
  DvtFile f;
  RecordedObjectsHeader objects;
  if (!f.Open(Target("fuzz_dvt_reader", "markers.DVT").toStdString(), DvtFile::Form::Text, false, objects))
    return false;
  for (int k = 0; k < 4; ++k) {
    const uint16_t values[6] = {uint16_t(100 + k), 200, 0, 0, uint16_t(1023 - k), 512};
    f.MakeTextRecord(k + 1, k / 30.0, values, 6, 0xFFFF);
    if (!f.WriteRecord()) return false;
  }
  if (!f.Close(4)) return false;
  // The recorder's text writer on a volume that fills up in the fifth line:
  // the line's first bytes end the file.
  DvtFile torn;
  if (!torn.Open(Target("fuzz_dvt_reader", "volume-full-in-a-line.DVT").toStdString(), DvtFile::Form::Text, false,
                 objects))
    return false;
  for (int k = 0; k < 5; ++k) {
    const uint16_t values[6] = {uint16_t(100 + k), 200, uint16_t(300 + k), 40, 0, uint16_t(512 + k)};
    torn.MakeTextRecord(k + 1, k / 30.0, values, 6, 0xFFFF);
    if (k == 4) FillVolumeAfter(11);
    const bool written = torn.WriteRecord();
    if (written != (k < 4)) return RestoreWrites(), false;
  }
  RestoreWrites();
  return !torn.Close(5);
}

QByteArray U32(uint32_t v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = char((v >> (8 * i)) & 0xFF);
  return b;
}

bool Messages() {
  using platform::CopyDataServer;
  auto copy = [](uint32_t dwData, const QByteArray& bytes) {
    return U32(CopyDataServer::kCopyData) + U32(dwData) + U32(uint32_t(bytes.size())) + bytes;
  };
  return Write("fuzz_copydata_messages", "name.bin", copy('<', QByteArray("rat7_1\0", 7))) &&
         Write("fuzz_copydata_messages", "time-zero-and-notice.bin",
               copy('=', QByteArray("\x10\x20\x30\x40\x50\0\0\0", 8)) + U32(0x0403) + U32(2));
}

bool TextSettings() {
  {
    FuzzSectionEngines wide;
    wide.SetBodyTrackingAndEvents(126);
    if (wide.settings.textSaver.Save(Target("fuzz_text_sections", "udp-over-255-words.txt").toStdString()) !=
        SettingsError::Ok)
      return false;
  }
  FuzzSectionEngines e;
  e.SetOffDefaults();
  const QString path = Target("fuzz_text_sections", "two-sources.txt");
  if (e.settings.textSaver.Save(path.toStdString()) != SettingsError::Ok) return false;
  // The same settings under the first line the program wrote under its
  // older name, which it still reads.
  QFile saved(path);
  if (!saved.open(QIODevice::ReadOnly)) return false;
  QByteArray text = saved.readAll();
  const qsizetype end = text.indexOf('\n');
  if (end < 0) return false;
  text.replace(0, end, "//Kestrova Sarnel Settings");
  return Write("fuzz_text_sections", "older-program-name.txt", text);
}

QByteArray Bytes(const std::vector<uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

bool SessionFiles() {
  SourceEngine engine;
  engine.Init(0, 1, 64, 48);
  std::unique_ptr<ZQM_Arena> arena(MakeFuzzArena());
  ArenaFileLayout back;
  const std::vector<uint8_t> file = EncodeSessionArena(arena.get());
  return ParseSessionArenaFile(file, back) == ArenaFileParse::Ok &&
         Write("fuzz_session_arena", "two-shapes-two-zones.tvsc", Bytes(file)) &&
         Write("fuzz_session_arena", "no-arena.tvsc", Bytes(EncodeSessionArena(nullptr))) &&
         Write("fuzz_session_calibration", "calibration.tvcb", Bytes(EncodeSessionCalibration(engine)));
}

// An experiment of the given version with an integer, a text and a comment
// variable, a descriptor of each kind, and two sessions with values; the seed is the three files behind their two
// lengths, as the target cuts them.
bool Experiment(const char* name, uint8_t major, uint8_t minor, uint8_t build) {
  ZQM_Experiment e;
  e.versionMajor = major;
  e.versionMinor = minor;
  e.versionBuild = build;
  e.number = 3;
  auto trial = std::make_unique<ZQM_IntDescr>();
  trial->SetName("Trial");
  e.sessionVariables.push_back(std::move(trial));
  auto group = std::make_unique<ZQM_StringDescr>();
  group->SetName("Group");
  e.sessionVariables.push_back(std::move(group));
  auto comment = std::make_unique<ZQM_CommentDescr>();
  comment->SetName("Session Comment 1");
  e.sessionCommentVariables.push_back(std::move(comment));
  e.sessionVariableTypes = {kDescrInt, kDescrString, kDescrComment};
  for (int32_t type : {kDescrInt, kDescrFloat, kDescrString, kDescrComment}) {
    auto d = ZQM_BasicDescr::Make(type);
    d->SetName("Descriptor " + std::to_string(type));
    (type == kDescrComment ? e.commentDescriptors : e.descriptors).push_back(std::move(d));
    e.descriptorTypes.push_back(type);
  }
  auto o = std::make_unique<ZQM_Overlay>();
  o->number = 0;
  o->name.Set("Master");
  e.overlays.push_back(std::move(o));
  std::vector<uint8_t> xf = EncodeExperimentHead(e);
  std::vector<SessionIndexEntry> entries;
  for (int32_t n : {1, 2}) {
    ZQM_Trial s;
    s.number = n;
    s.sourceIndex = uint16_t(n - 1);
    s.videoFileName = "rat" + std::to_string(n) + ".avi";
    s.trackFileName = "rat" + std::to_string(n) + ".tvtk";
    s.arenaFileName = "rat" + std::to_string(n) + ".tvsc";
    s.calibrationFileName = "rat" + std::to_string(n) + ".tvcb";
    for (int32_t type : {kDescrInt, kDescrString}) s.values.push_back(ZQM_BasicDescr::Make(type));
    s.AddDefaultSessionComment();
    entries.push_back({n, int64_t(xf.size())});
    const std::vector<uint8_t> record = EncodeSessionRecord(e, s);
    xf.insert(xf.end(), record.begin(), record.end());
  }
  // The store must read back what it wrote.
  ZQM_Experiment again;
  if (ParseExperimentHead(xf, again) != ExperimentFileStatus::Ok) return false;
  for (const SessionIndexEntry& en : entries)
    if (!ParseSessionRecord(xf, again, en)) return false;
  const std::vector<uint8_t> xi = EncodeSessionIndex(entries);
  const std::vector<uint8_t> ov = EncodeOverlayCatalogue(e.overlays);
  return Write("fuzz_experiment_files", name,
               U32(uint32_t(xf.size())) + U32(uint32_t(xi.size())) + Bytes(xf) + Bytes(xi) + Bytes(ov));
}

bool Experiments() {
  return Experiment("version-4.1.3.bin", 4, 1, 3) && Experiment("version-4.0.0.bin", 4, 0, 0);
}

// Track files of three LEDs and of a whole body with the motion measure,
// four records each, time stamps 4 bytes into a record.
bool TrackFiles() {
  for (const auto& [name, kind, count, motion] :
       {std::tuple{"leds.tvtk", 1, 3, 0}, std::tuple{"body-motion.tvtk", 3, 1, 1}}) {
    TrackFileHeader h;
    h.objectKind = kind;
    h.objectCount = count;
    h.motionFlag = uint8_t(motion);
    for (int i = 0; i < count; ++i) h.present[i] = 1;
    h.recordCount = 4;
    std::vector<uint8_t> file(TrackFileHeader::kSize);
    h.Encode(file.data());
    for (uint32_t k = 0; k < h.recordCount; ++k) {
      std::vector<uint8_t> rec(h.RecordSize(), 0);
      platform::StoreLE32(rec.data(), k);
      const double t = k / 30.0;
      uint64_t bits;
      std::memcpy(&bits, &t, 8);
      platform::StoreLE64(rec.data() + 4, bits);
      // Positions walking across the arena's zones (x, y per object; the
      // motion measure last).
      for (size_t at = 12; at + 4 <= rec.size(); at += 4) {
        const float v = (at / 4) % 2 == 1 ? 10.0f + 10.0f * float(k) : 20.0f;
        uint32_t u;
        std::memcpy(&u, &v, 4);
        platform::StoreLE32(rec.data() + at, u);
      }
      file.insert(file.end(), rec.begin(), rec.end());
    }
    if (!Write("fuzz_track_duration", name, Bytes(file)) || !Write("fuzz_track_replay", name, Bytes(file)))
      return false;
    if (ReadTrackFileDuration(Target("fuzz_track_duration", name).toStdString()) != 3 / 30.0) return false;
  }
  return true;
}

// Track files as the recorder's track writer leaves a recording cut short:
// killed (what is on disk while the writer is open: the header's count still
// 0, every record whole) and stopped by a volume that filled up in the middle
// of the fifth record (the count never written, the record's first bytes at
// the end). Either reads as its four whole records.
bool CutShortTrackFiles() {
  for (const auto& [name, kind, count, motion, torn] :
       {std::tuple{"leds-killed.tvtk", 1, 3, 0, false}, std::tuple{"body-motion-volume-full.tvtk", 3, 1, 1, true}}) {
    RecordedObjectsHeader objects;
    objects.objectKind = kind;
    objects.activeCount = count;
    objects.motionFlag = uint8_t(motion);
    for (int i = 0; i < count; ++i) objects.activeFlags[i] = 1;
    const QString path = Target("fuzz_track_replay", name);
    DvtFile f;
    if (!f.Open(path.toStdString(), DvtFile::Form::Binary, false, objects)) return false;
    const int values = 2 * count + motion;
    for (int k = 0; k < (torn ? 5 : 4); ++k) {
      float v[24] = {};
      for (int i = 0; i < values; ++i) v[i] = i % 2 == 0 ? 10.0f + 10.0f * float(k) : 20.0f;
      f.MakeBinaryRecord(uint32_t(k), k / 30.0, v, values);
      if (k == 4) FillVolumeAfter(9);
      const bool written = f.WriteRecord();
      if (written != (k < 4)) return RestoreWrites(), false;
    }
    RestoreWrites();
    QByteArray bytes;
    if (torn) {
      if (f.Close(5)) return false;
      bytes = ReadBack(path);
    } else {
      bytes = ReadBack(path);
      if (!f.Close(4) || !Write("fuzz_track_replay", name, bytes)) return false;
    }
    if (!Write("fuzz_track_duration", name, bytes)) return false;
    if (ReadTrackFileDuration(Target("fuzz_track_duration", name).toStdString()) != 3 / 30.0) return false;
  }
  return true;
}

// A per-frame record header with every kind of entry, and one frame filled
// as the recorder fills it; the Extractor's seed is the header's two length
// bytes, the header and the frame.
bool FrameRecords() {
  AviFrameData d;
  d.AddTime();
  d.AddFrameNumber();
  d.AddWord();
  d.Add2DPoints(3);
  d.Add3DPoints(2);
  for (int32_t id = kFrameDataZoneEvent; id <= kFrameDataHeadDirZoneEvent; ++id)
    if (!d.AddEvent2header(id)) return false;
  d.MakeBuffers4DynValues();
  const std::vector<uint8_t> header = d.MakeHeader();
  d.SetTime(12.5);
  d.SetFrameNumber(375);
  d.SetWordValue(0x1234);
  for (int i = 0; i < 3; ++i) d.Set2DPoint({100.0f + i, 200.0f - i}, i);
  for (int i = 0; i < 2; ++i) d.Set3DPoint({1.0f, 2.0f + i, 3.0f}, i);
  for (int i = 0; i < d.GetDynamicEntryCount(); ++i) {
    AviFrameEventEntry e;
    e.id = d.GetDynamicEntryId(i);
    e.state = uint8_t(i % 2);
    e.measured = 4.5f;
    e.value = float(i);
    if (!d.SetGenEvent(e, i)) return false;
  }
  QByteArray lines(2, '\0');
  lines[0] = char(header.size() & 0xFF);
  lines[1] = char(header.size() >> 8);
  return Write("fuzz_frame_data_header", "every-entry.bin", Bytes(header)) &&
         Write("fuzz_extract_frame_lines", "every-entry.bin", lines + Bytes(header) + Bytes(d.Buffer()));
}

// An MPEG-4 recording as a linked setup with the card's sync outputs makes
// it: the source's settings copy (the stream of that setup's sections) in its
// JQST chunk, the per-frame record header with every entry in JQRN, a record
// behind each of its four frames; whole, and as a killed program leaves it
// after three frames (no index, the last chunk torn).
bool RecordingWithSettings() {
  FuzzSectionEngines e;
  e.SetOffDefaults();
  bool ok = false;
  const std::vector<uint8_t> stream =
      e.settings.blockSaver.WriteRecordingStream(0, &ok, RecordingStreamSetup::ForRecording(false, 2));
  if (!ok) return false;
  AviFrameData d;
  d.AddTime();
  d.AddFrameNumber();
  d.AddWord();
  d.Add2DPoints(2);
  if (!d.AddEvent2header(kFrameDataZoneEvent)) return false;
  d.MakeBuffers4DynValues();
  const std::vector<uint8_t> header = d.MakeHeader();
  constexpr int kW = 32, kH = 24;
  Mpeg4Settings s;
  s.width = kW;
  s.height = kH;
  s.gopSize = 2;
  const QString whole = Target("fuzz_ffmpeg_avi_reader", "linked-recording-settings.avi");
  Mpeg4AviWriter w;
  if (w.Open(whole.toStdString(), s, stream.data(), uint32_t(stream.size()), header.data(), uint32_t(header.size()),
             uint32_t(d.GetBufferSize())) != 0)
    return false;
  QByteArray killed;
  for (int k = 0; k < 4; ++k) {
    std::vector<uint8_t> frame(size_t(kW) * kH * 2, 128);
    for (int y = 6; y < 14; ++y)
      for (int x = 4 + k; x < 12 + k; ++x) frame[(size_t(y) * kW + x) * 2 + 1] = 235;
    d.SetTime(k / 30.0);
    d.SetFrameNumber(k);
    d.SetWordValue(uint16_t(0x10 + k));
    d.Set2DPoint({8.0f + k, 10.0f}, 0);
    d.Set2DPoint({20.0f, 12.0f - k}, 1);
    if (!w.WriteFrame(frame.data(), d.Buffer().data())) return false;
    if (k == 2) killed = ReadBack(whole);
  }
  if (!w.Close() || killed.size() < 64) return false;
  killed.chop(20);
  return Write("fuzz_ffmpeg_avi_reader", "linked-recording-settings-killed.avi", killed);
}

bool DevicesFile() {
  const QByteArray text =
      "; two cameras of each family, a calibration board and the I/O card\n"
      "[camera1]\nfamily=firegrab\nmodel=AVT - Stingray F033C\nserial=0x10\ncard=0\nspeed=2\nfps=30\nscene=dark\n"
      "[camera2]\nfamily=flycapture2\nmodel=PGR - Flea3\nserial=12345\nfps=59.94\nscene=leds,markers\n"
      "stoppolls=3\nconnect=no\nabsolute=no\n"
      "[camera3]\nfamily=v4l2\nmodel=USB camera\nscene=board\nboard=9x6\nsquare=30.5\n"
      "matrix=810,805,322.5,241\ndistortion=-0.1,0.02,0.001,-0.002\nposition=10,-20,500\ntarget=1,2,3\n"
      "poses=5\nspread=0.5\nhold=0.4\n"
      "[iocard]\nid=0x0E52\nclock=1000000\nportc=/dev/null\n";
  return Write("fuzz_devices_file", "three-families.ini", text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  root = QString::fromLocal8Bit(argv[1]);
  const struct {
    const char* what;
    bool (*make)();
  } makers[] = {{"calibration", Calibration}, {"GUI state", GuiState}, {"selection files", SelectionFiles},
                {"background", Background},   {"DVT", Dvt},             {"messages", Messages},
                {"text settings", TextSettings}, {"session files", SessionFiles},
                {"experiment files", Experiments}, {"track files", TrackFiles},
                {"cut-short track files", CutShortTrackFiles}, {"frame records", FrameRecords},
                {"recording with its settings", RecordingWithSettings}, {"devices file", DevicesFile}};
  bool ok = true;
  for (const auto& m : makers)
    if (!m.make()) {
      std::fprintf(stderr, "the %s seeds could not be written\n", m.what);
      ok = false;
    }
  return ok ? 0 : 1;
}
