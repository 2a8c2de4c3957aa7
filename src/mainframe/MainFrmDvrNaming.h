// The recording file naming of the running program: the naming routines
// over the program's sources and engines, the file-name dialog of the user
// interface and the current experiment for sessions. Kept in its own file:
// the naming's header and the sync setup's both declare the control enum.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QWidget;

class DvrNaming {
 public:
  virtual ~DvrNaming() = default;
  // -1 for every switched-on source, or a slot; true when every source
  // concerned got names.
  virtual bool Name(int source) = 0;
  virtual bool IsSourceNamed(int slot) const = 0;
  // The recording name the acquisition system sent.
  virtual void ApplyRemoteName(const QString& name) = 0;
  // The current recording folder and the armed state the next naming uses.
  virtual void SetFolder(const QString& folder) = 0;
  virtual void SetArmedForRemote(bool armed) = 0;
  // The 3-D request: the DV3 file's names are made (several cameras) and
  // handed to the 3-D reconstruction.
  virtual void Set3dRequest(bool on) = 0;
  // The experiment option: the session-values dialog for every recording.
  virtual void SetAlwaysShowCommentDialog(bool on) = 0;
  // The UDP sender receives the layout file's path of each camera naming
  // (the start-up check of the frame's links reads it).
  virtual bool HasUdpLayoutSink() const = 0;
};

struct DvrNamingSetup {
  bool standalone = false;
  int ioCardMode = 0;
  QString folder;
  bool alwaysShowCommentDialog = false;
  QWidget* dialogParent = nullptr;  // the file-name dialog's parent
  // In place of the dialog (tests): the text typed for the proposed name,
  // false for Cancel.
  using FileDialog = std::function<bool(const QString& folder, const QString& proposed, bool aviMode, QString& typed)>;
  FileDialog fileDialog;
};

std::unique_ptr<DvrNaming> MakeProgramDvrNaming(const DvrNamingSetup& setup);

// The end of the naming of a session recording of source k: its working
// session becomes the current experiment's newest session of that source
// (appended to the experiment's files). The new session's index, or -1
// without a current experiment.
int AddRecordedSession(int k);
