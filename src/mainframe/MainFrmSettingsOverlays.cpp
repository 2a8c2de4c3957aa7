// CMainFrame: the quiet load an overlay is made from, and the stored choices
// of the experiment dialogs.
#include <QFile>

#include "engine/SourceEngine.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmSettings.h"
#include "platform/Profile.h"
#include "sections/SettingsPersistence.h"
#include "settings/BinaryChunkReader.h"
#include "settings/SettingsFileIo.h"
#include "video/VideoSourceTable.h"

namespace {

const QString kConfig = QStringLiteral("Config");

}  // namespace

void CMainFrame::LoadBinarySettingsQuietly(const QString& rawPath) {
  const int nul = rawPath.indexOf(QChar(0));
  const QString path = nul < 0 ? rawPath : rawPath.left(nul);
  m_strSettingsFile = path;
  std::vector<uint8_t> bytes;
  if (ReadSettingsFileBytes(QFile::encodeName(path).toStdString(), bytes) != SettingsError::Ok ||
      CheckBinarySettingsBytes(bytes.data(), bytes.size()) != SettingsError::Ok ||
      CheckBinarySettingsWhole(bytes.data(), bytes.size()) != SettingsError::Ok)
    return;
  BindSettingsTarget();
  BinarySettingsLoader& loader = m_settings->binaryLoader;
  platform::ByteReader reader(bytes);
  loader.SetProbeOnly(false);
  loader.Reset();
  loader.ReadCommonSection(reader);
  // The overlay takes the file's tracking and event settings: the running
  // 3-D calibration and the global combination events are not the file's.
  loader.State().apply3D = false;
  loader.State().applyGlobalCombinations = false;
  SetApplicationTrackingMode(loader.State().trackingMode);
  ApplyLoadedSettings(true, [&] { loader.ReadAll(reader); }, true);
}

void CMainFrame::SetNumFilesForNewExperiment(int n) {
  m_nNumFilesForNewExper = std::max(0, n);
  platform::WriteProfileInt(kConfig, QStringLiteral("Num Files for New Exper"), m_nNumFilesForNewExper);
}

void CMainFrame::SetAlwaysShowCommentDialog(bool on) {
  m_bAlwaysShowComment = on;
  platform::WriteProfileInt(kConfig, QStringLiteral("Always Show Enter Comment Dialog for Sessions"), on ? 1 : 0);
}
