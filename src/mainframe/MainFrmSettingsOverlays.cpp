// CMainFrame: the quiet load an overlay is made from, and the stored choices
// of the experiment dialogs.
#include <QFile>
#include <mutex>

#include "engine/SourceEngine.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmSettings.h"
#include "platform/Profile.h"
#include "sections/SettingsPersistence.h"
#include "settings/BinaryChunkReader.h"
#include "settings/SettingsFileIo.h"
#include "video/VideoSourceTable.h"

namespace {

using Guard = std::lock_guard<platform::CriticalSection>;
const QString kConfig = QStringLiteral("Config");

void SetLoading(SourceEngine* e, int slot, bool on) {
  if (!e || slot < 0 || slot >= kMaxSourceSlots) return;
  Guard g(e->Lock());
  SettingsLoadingFlags()[slot].store(on ? 1 : 0);
}

}  // namespace

void CMainFrame::LoadBinarySettingsQuietly(const QString& rawPath) {
  const int nul = rawPath.indexOf(QChar(0));
  const QString path = nul < 0 ? rawPath : rawPath.left(nul);
  m_strSettingsFile = path;
  std::vector<uint8_t> bytes;
  if (ReadSettingsFileBytes(QFile::encodeName(path).toStdString(), bytes) != SettingsError::Ok ||
      CheckBinarySettingsBytes(bytes.data(), bytes.size()) != SettingsError::Ok)
    return;
  BindSettingsTarget();
  BinarySettingsLoader& loader = m_settings->binaryLoader;
  platform::ByteReader reader(bytes);
  loader.SetProbeOnly(false);
  loader.Reset();
  loader.ReadCommonSection(reader);
  const int n = loader.State().sourcesToApply;
  const int mode = loader.State().trackingMode;
  SetApplicationTrackingMode(mode);
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* e = EngineAt(i)) {
      Guard g(e->Lock());
      e->SetTrackingMode(mode);
    }
  // The frame threads keep off the sources while their objects are replaced.
  for (int i = 0; i < n; ++i) SetLoading(EngineAt(i), i, true);
  ResetSourceObjects(n, false);
  loader.ReadAll(reader);
  for (int i = 0; i < n; ++i) SetLoading(EngineAt(i), i, false);
}

void CMainFrame::SetNumFilesForNewExperiment(int n) {
  m_nNumFilesForNewExper = std::max(0, n);
  platform::WriteProfileInt(kConfig, QStringLiteral("Num Files for New Exper"), m_nNumFilesForNewExper);
}

void CMainFrame::SetAlwaysShowCommentDialog(bool on) {
  m_bAlwaysShowComment = on;
  platform::WriteProfileInt(kConfig, QStringLiteral("Always Show Enter Comment Dialog for Sessions"), on ? 1 : 0);
}
