// What the tracking pane asks of the program around it: the main frame's
// re-saves into the current overlay and its state, and the refreshes of
// neighbouring panes and views that other rooms build. The main frame
// installs the hooks at start-up; a hook left empty does nothing (or
// answers "no"), which is what a program without that neighbour does.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

struct TrackingPaneHost {
  // The re-save of one overlay section, and of the whole settings.
  std::function<void(int tag, int a, int b, int c)> updateExperimentSettingsSection;
  std::function<void()> saveExperimentSettings;
  std::function<void()> saveExperimentAnalysisParameters;
  // The source's background image file in the current overlay removed.
  std::function<void(int source)> deleteBackgroundFile;
  // The main frame's state.
  std::function<int()> trackingMode;
  std::function<bool(int source)> isSourceSettingsLocked;
  std::function<bool()> isAnySourceRecording;
  std::function<bool()> isTestMode;
  // Neighbouring panes and views (each only when open).
  std::function<void(int source)> refreshEventObjects;        // the tracking events pane
  std::function<void(int source)> refreshDynamicZones;        // the arena and zones pane
  std::function<void(int source, bool led)> rebuildEventConnectionChoices;
  std::function<void(bool led)> refreshAnalysisObjectChoices;  // the analysis parameters pane
  std::function<void(int source, int event)> clearEventStatistics;
  std::function<bool()> isGroupTrackViewOpen;
  std::function<void()> invalidateGroupTrackView;
  std::function<void()> rebuild3DScene;
  // The colour chooser: the chosen colour, none when cancelled. Without a
  // hook the standard dialog opens.
  std::function<std::optional<QColor>(const QColor& initial)> chooseColor;
  // The background image dialog; without a hook CShowBgrImageDialog opens.
  std::function<void(const QImage& image)> showBackgroundImage;
};

TrackingPaneHost& GetTrackingPaneHost();
void SetTrackingPaneHost(TrackingPaneHost host);

// The standard colour dialog (full, any colour) unless a hook answers.
std::optional<QColor> ChooseTrackingColor(const QColor& initial);
