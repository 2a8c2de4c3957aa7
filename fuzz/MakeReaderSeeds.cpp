// Writes the seeds of the reader fuzz targets with the program's own writers
// where it has one: calibration files (binary, and the older text form),
// GUI-state documents, overlay selection files, background images, DVT text,
// acquisition-link messages and a text settings file of two sources. Each
// lands in <corpus folder>/<target>/.
//   fuzz_make_reader_seeds <corpus folder>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FuzzCalibHost.h"
#include "FuzzSectionEngines.h"
#include "analysis/AnalysisSelectionFiles.h"
#include "analysis/ZQM_AnalElem.h"
#include "calib3d/CZyrema.h"
#include "experiments/ZQM_Experiment.h"
#include "framelib/ZorvPropExchange.h"
#include "platform/CopyDataServer.h"
#include "recording/DvtFile.h"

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
  return f.Close(4);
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
  FuzzSectionEngines e;
  for (SourceEngine& engine : e.engines) {
    engine.SetLedActive(1, true);
    engine.SetMarkerActive(2, true);
    engine.SetBodyThreshold(77);
  }
  return e.settings.textSaver.Save(Target("fuzz_text_sections", "two-sources.txt").toStdString()) ==
         SettingsError::Ok;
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
                {"text settings", TextSettings}};
  bool ok = true;
  for (const auto& m : makers)
    if (!m.make()) {
      std::fprintf(stderr, "the %s seeds could not be written\n", m.what);
      ok = false;
    }
  return ok ? 0 : 1;
}
