// SourceEngine: the per-frame pipeline of camera frames (AVT and Point
// Grey), the dispatch to the tracker of the tracking mode, the coordinate
// words and floats of each frame, the per-frame data record, the hand-over
// to the recorder, the acquisition system and the 3-D reconstruction, and the
// tracking-lost notice.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engine/SourceEngine.h"
#include "sync/SyncThread.h"
#include "engine/SourceEnginePlayback.h"
#include "events/ZQM_EventGlobal.h"
#include "imaging/ParallelImageOps.h"
#include "imaging/RgbBandConversion.h"
#include "platform/PostMessage.h"
#include "settings/AviFrameData.h"

namespace {
// Posted with 1 when the tracked object is lost or tracking is off, and with 0 when an object has
// been found.
constexpr int kClockNotice = platform::WM_USER + 3;
constexpr int kSnapshotTaken = platform::WM_USER + 19;

// A value fills the lower ten bits and the tag lies above them, so the two can be joined with a
// bitwise OR and separated again. The largest body x is 0x4000 | 0x3FF = 0x43FF, just below the
// tag for y.
constexpr uint16_t kBodyXTag = 0x4000;
constexpr uint16_t kBodyYTag = 0x4400;
constexpr uint16_t kMotionTag = 0x5000;
// Tags of the first three sent LEDs or markers (x, y); later ones have none.
constexpr uint16_t kObjectTags[3][2] = {{0x5400, 0x5800}, {0x5C00, 0x6000}, {0x6400, 0x6800}};

uint16_t Clamp1023(double v)
{
    // Written as a negation so that NaN also ends here: converting NaN or a negative number to an
    // unsigned type is not defined. Fractions are cut off, so 1022.9 becomes 1022.
    if (!(v > 0.0))
        return 0;
    return v >= 1023.0 ? uint16_t(1023) : uint16_t(v);
}
}  // namespace

// ---- Coordinate words ---------------------------------------------------

uint16_t SourceEngine::WordValueX(float x) const
{
    // A square frame passes its coordinate on unscaled, merely limited to 1023. Otherwise, at a
    // width of 640, x = 320 gives 320 * 1023 / 639 = 512.3 and the word 512.
    if (!frame_)
        return 0;
    if (frame_->width == frame_->height)
        return Clamp1023(double(x));
    // x * 1023 / (width - 1) in double: the last column is exactly 1023.
    return Clamp1023(double(x) * 1023.0 / double(frame_->width - 1));
}

uint16_t SourceEngine::WordValueY(float y) const
{
    if (!frame_)
        return 0;
    // Image rows count downwards but the words count upwards, so y is subtracted from the height.
    // The scale is taken from the width, as for x, which keeps the proportions of the frame: at
    // 640 by 480, y = 240 gives 240 * 1023 / 639, cut to 384.
    const double up = double(frame_->height) - double(y);
    if (frame_->width == frame_->height)
        return Clamp1023(up);
    return Clamp1023(up * 1023.0 / double(frame_->width - 1));
}

void SourceEngine::PushObjectWords(const ZQM_TrackObject& o, bool active, int32_t& sentIndex, bool tagged)
{
    // An inactive object adds nothing at all, while an active one that was not found still adds a
    // pair, -1 as floats or 0 as words. The pairs of the other objects therefore keep their places
    // in the frame's record.
    if (!active)
        return;
    const int32_t mode = source_.outputMode;
    const bool found = o.found;
    if (IsTimedOutputMode()) {
        if (recorder_) {
            recorder_->PushFloat(found ? o.full.x : -1.0f);
            recorder_->PushFloat(found ? float(GetFrameHeight()) - o.full.y : -1.0f);
        }
        return;
    }
    const uint16_t x = found ? WordValueX(o.full.x) : 0;
    const uint16_t y = found ? WordValueY(o.full.y) : 0;
    if (IsLinkOutputMode() && recorder_) {
        recorder_->PushWord(x);
        recorder_->PushWord(y);
    }
    // The pair for the recorder is already stored at this point. What follows goes to the
    // acquisition system and concerns only a camera in source slot 0.
    if (!tagged || !o.sendToAcquisition || sourceIndex_ != 0 || sourceType_ != 1)
        return;
    if (mode != 0 && mode != 1 && mode != 3)
        return;
    uint16_t tx = x, ty = y;
    // The index counts the objects sent, not the active ones. If the first LED is not to be sent,
    // the second one gets the tags 0x5400 and 0x5800.
    if (sentIndex < 3) {
        tx |= kObjectTags[sentIndex][0];
        ty |= kObjectTags[sentIndex][1];
    }
    ++sentIndex;
    SendTaggedPair(tx, ty);
}

bool SourceEngine::SendTaggedPair(uint16_t x, uint16_t y)
{
    // The result tells whether the pair left at once through the link, which PushBodyWords needs
    // to time its motion word. Words that are only gathered, or dropped, give false.
    if (source_.outputMode == 0) {
        if (recorder_) {
            recorder_->PushWord(x);
            recorder_->PushWord(y);
        }
        // Both words must fit, so a full array drops the whole pair and does not leave an x
        // without its y.
        if (ioWordCount_ + 2 <= int32_t(ioWords_.size())) {
            ioWords_[size_t(ioWordCount_++)] = x;
            ioWords_[size_t(ioWordCount_++)] = y;
        }
        return false;
    }
    EngineLinkSender* link = GetEngineLinkSender();
    if (!link)
        return false;
    // Words are either gathered into the current packet or, when no packet is due, sent singly.
    // The single way needs the time zero of the acquisition system, since the send time counts
    // from there.
    if (IsAcquisitionSendDue()) {
        link->AddWord(x);
        link->AddWord(y);
    } else if (GetAcquisitionLink().timeZeroReceived && IsLiveCoordinateSending()) {
        link->SetSendTime(WordTime());
        link->SendWord(x);
        link->SendWord(y);
        return true;
    }
    return false;
}

void SourceEngine::StartFrameWords()
{
    if (sourceIndex_ != 0 || sourceType_ != 1)
        return;
    EngineLinkSender* link = GetEngineLinkSender();
    const bool recording = IsRecordingActive();
    // wordTiming_.recording holds the state of the previous frame, so each branch runs once, on
    // the frame where recording begins or ends.
    if (recording && !wordTiming_.recording) {
        // The recording's first frame: nothing gathered before it goes with
        // its words. The acquisition system's recording began at its time
        // zero: its words, and those sent at once after it, count from here
        // (a local recording has nothing to do with that time zero).
        if (link)
            link->ClearWordRing();
        if (run_.armed)
            wordTiming_.origin = recorder_->GetFrameTime();
    } else if (!recording && wordTiming_.recording) {
        EndWordRecording();
    }
    wordTiming_.recording = recording;
    // Every frame's words make an entry of their own, also when the last
    // frame's words were not sent.
    if (link)
        link->StartFrameWords();
}

void SourceEngine::EndWordRecording()
{
    // The flag checked here is cleared at the end, so a second call for the same recording does
    // nothing and cannot discard a time zero that arrived later.
    if (sourceIndex_ != 0 || sourceType_ != 1 || !wordTiming_.recording)
        return;
    // The acquisition system's time zero was this recording's: the next
    // recording's words wait for the next one.
    if (run_.armed)
        GetAcquisitionLink().timeZeroReceived = false;
    wordTiming_.recording = false;
}

double SourceEngine::WordTime() const { return (recorder_ ? recorder_->GetFrameTime() : 0.0) - wordTiming_.origin; }

void SourceEngine::PushBodyWords()
{
    // rat_ is used unchecked here; TrackFrame has returned before this point if there is none.
    const ZQM_WholeBody& body = rat_->body;
    const int32_t mode = source_.outputMode;
    const bool motion = bodySettings_.motionMeasureOn;
    // These modes write floats in frame pixels and send nothing to the acquisition system. A body
    // that was not found is written as -1, and the motion measure goes out without the limit of
    // 1023 that the words have.
    if (mode == 5 || mode == 6) {
        if (recorder_) {
            recorder_->PushFloat(body.found ? body.full.x : -1.0f);
            recorder_->PushFloat(body.found ? float(GetFrameHeight()) - body.full.y : -1.0f);
            if (motion)
                recorder_->PushFloat(float(bodyTracker_.motionMeasure));
        }
        return;
    }
    const uint16_t x = body.found ? WordValueX(body.full.x) : 0;
    const uint16_t y = body.found ? WordValueY(body.full.y) : 0;
    const uint16_t m = Clamp1023(double(bodyTracker_.motionMeasure));
    if (mode >= 1 && mode <= 4 && recorder_) {
        recorder_->PushWord(x);
        recorder_->PushWord(y);
        if (motion)
            recorder_->PushWord(m);
    }
    if (sourceIndex_ != 0 || sourceType_ != 1 || (mode != 0 && mode != 1 && mode != 3))
        return;
    // If the body itself is not to be sent, the call is skipped and the result is false, so a
    // motion word sent alone sets its own send time below.
    const bool pairSentAtOnce = body.sendToAcquisition && SendTaggedPair(uint16_t(x | kBodyXTag), uint16_t(y | kBodyYTag));
    if (motion && body.sendMotionToAcquisition) {
        const uint16_t word = uint16_t(m | kMotionTag);
        // In this mode the word goes both into the recorder's text and into the array for the
        // board. One free place is enough here, unlike for a pair.
        if (mode == 0) {
            if (recorder_)
                recorder_->PushWord(word);
            if (ioWordCount_ < int32_t(ioWords_.size()))
                ioWords_[size_t(ioWordCount_++)] = word;
        } else if (EngineLinkSender* link = GetEngineLinkSender()) {
            if (IsAcquisitionSendDue()) {
                link->AddWord(word);
            } else if (GetAcquisitionLink().timeZeroReceived && IsLiveCoordinateSending()) {
                // After the body's pair the motion word takes the tick that
                // follows the pair's; alone, the frame's own.
                if (!pairSentAtOnce)
                    link->SetSendTime(WordTime());
                link->SendWord(word);
            }
        }
    }
}

// ---- Output of the frame's words ----------------------------------------

void SourceEngine::SendFrameWordsIoBoard()
{
    // With 1 the words are sent on every frame. With 3 they are sent while not armed, and once
    // armed only during a recording. Other values send nothing.
    const bool sending = source_.sendingCoords == 1 ||
                         (source_.sendingCoords == 3 && (!run_.armed || IsRecordingActive()));
    if (sourceIndex_ == 0 && trackingMode_ != 0 && sourceType_ == 1 && sending && ioWordCount_ > 0)
        if (EngineIoBoard* board = GetEngineIoBoard())
            board->QueueWords(ioWordCount_, ioWords_.data());
    if (recorder_ && recorder_->IsFrameWriting())
        recorder_->WriteDvtTextRecord10Bit(frameCounter_);
    // The count is cleared whether or not the board took the words, so those of an unsent frame do
    // not go out with the next one.
    ioWordCount_ = 0;
}

void SourceEngine::SendFrameWordsLink()
{
    // The text record comes before the checks below because every recorded source writes it, while
    // the packet belongs to source slot 0.
    if (recorder_ && recorder_->IsFrameWriting())
        recorder_->WriteDvtTextRecord(pipe_.relativeNumber);
    // The entry closes on the frames that made it.
    if (sourceIndex_ != 0 || trackingMode_ == 0 || freeRunning_ || !IsAcquisitionSendDue())
        return;
    EngineLinkSender* link = GetEngineLinkSender();
    if (!link)
        return;
    // The packet gets its time before it is closed. It is flushed only once the time zero has been
    // received; until then closed packets stay with the link.
    link->SetPacketTime(WordTime());
    link->AdvancePacket();
    if (GetAcquisitionLink().timeZeroReceived)
        link->FlushPacket();
}

void SourceEngine::SendFrameOutput()
{
    // Mode 0 uses the I/O board, modes 1 to 4 the link, and the higher ones write a binary record
    // without sending.
    const int32_t mode = source_.outputMode;
    if (mode == 0) {
        SendFrameWordsIoBoard();
    } else if (mode <= 4) {
        SendFrameWordsLink();
    } else if (recorder_ && recorder_->IsFrameWriting()) {
        recorder_->WriteDvtBinaryRecord(pipe_.relativeNumber);
    }
}

// ---- The per-frame data record and the queued frame ---------------------

void SourceEngine::FillFrameDataRecord()
{
    // Only a recorder whose frame form is 1 gets a data record. The values are read from the
    // tracking results, so the frame's tracker and its event evaluation must have run before.
    if (!recorder_ || !frameData_ || recorder_->GetFrameForm() != 1)
        return;
    AviFrameData& record = *frameData_;
    record.SetTime(recorder_->GetRecordingTime());
    const int32_t mode = source_.outputMode;
    // Modes 0 and 6 number the record with the engine's own counter, the others with the number
    // relative to the first camera frame.
    record.SetFrameNumber(mode == 0 || mode == 6 ? frameCounter_ : pipe_.relativeNumber);
    const float height = float(GetFrameHeight());
    // An object that was not found leaves the point at its default. Otherwise y is turned to count
    // from the bottom: at a height of 480, y = 100 is stored as 380.
    auto point = [height](const ZQM_TrackObject& o) {
        FramePoint2D p;
        if (o.found) {
            p.x = o.full.x;
            p.y = height - o.full.y;
        }
        return p;
    };
    int n = 0;
    switch (trackingMode_) {
    case 1:
        record.Set2DPoint(point(rat_->body), 0);
        if (bodySettings_.motionMeasureOn)
            record.SetWordValue(uint16_t(bodyTracker_.motionMeasure));
        break;
    // Only active objects use up an index, so the points lie without gaps: if the first and third
    // LEDs are active, they become points 0 and 1.
    case 2:
        for (const ZQM_LED& led : rat_->leds)
            if (led.active)
                record.Set2DPoint(point(led), n++);
        break;
    case 3:
    case 4:
        for (const ZQM_Marker& marker : rat_->markers)
            if (marker.active)
                record.Set2DPoint(point(marker), n++);
        break;
    default:
        break;
    }
    if (trackingMode_ != 0)
        WriteEventEntries();
    // The record is copied whole or not at all, so a slot smaller than the record is left
    // untouched.
    uint8_t* slot = recorder_->GetCurrentDataSlot();
    if (slot && recorder_->GetDataSlotBytes() >= record.Buffer().size())
        record.CopyBufferTo(slot);
}

void SourceEngine::WriteEventEntries()
{
    if (!frameData_)
        return;
    // Each kind of event has its own running index, so an entry's place depends on the order of
    // frozenEntries_ within its kind. An event that no longer exists still writes an entry with
    // state and value at their defaults, which keeps the later entries in place.
    int zone = 0, speed = 0, angle = 0, headZone = 0, combination = 0;
    for (const FrozenFrameDataEntry& entry : frozenEntries_) {
        AviFrameEventEntry e;
        e.id = entry.id;
        if (entry.global) {
            // Combination events live in the global registry and not in this source's event list,
            // so they are looked up there by number. An inactive one is written with state 0 and
            // value 0.
            for (const auto& comb : GetEventRegistry().GlobalCombinations())
                if (comb && comb->number == entry.eventNumber) {
                    e.state = comb->live.active.load(std::memory_order_relaxed) ? 1 : 0;
                    e.value = e.state ? float(comb->live.occurrenceDuration) : 0.0f;
                    break;
                }
            frameData_->SetCombinationEventEntry(e, combination++);
            continue;
        }
        const ZQM_TrackEvent* ev = nullptr;
        for (const auto& candidate : events_->trackEvents)
            if (candidate && candidate->number == entry.eventNumber) {
                ev = candidate.get();
                break;
            }
        if (ev) {
            e.state = ev->live.active.load(std::memory_order_relaxed) ? 1 : 0;
            // The event's value is the path of its current occurrence, as
            // the files made from the records title and scale it.
            if (e.state)
                e.value = float(ev->live.occurrencePath);
        }
        switch (entry.id) {
        case kFrameDataZoneEvent:
            frameData_->SetZoneEventEntry(e, zone++);
            break;
        case kFrameDataSpeedEvent:
            e.measured = ev ? float(ev->measuredValue) : 0.0f;
            frameData_->SetSpeedEventEntry(e, speed++);
            break;
        case kFrameDataAngleEvent:
            // The angle is held in radians and recorded in degrees: 1.5708 becomes about 90.
            e.measured = ev ? float(ev->measuredValue * 180.0 / 3.1415927) : 0.0f;
            frameData_->SetAngleEventEntry(e, angle++);
            break;
        case kFrameDataHeadDirZoneEvent:
            frameData_->SetHeadDirectionZoneEventEntry(e, headZone++);
            break;
        default:
            break;
        }
    }
}

void SourceEngine::QueueRecordedFrame(bool convertFirst)
{
    if (!recorder_ || !recorder_->IsFrameWriting())
        return;
    if (convertFirst)
        RecordingConversionCopy();
    recorder_->QueueFrame();
}

void SourceEngine::RecordingConversionCopy()
{
    // Results drawn into the recording of a file: the processed frame, with
    // what was drawn on it, becomes the 4:2:2 copy.
    if (!overlay_.drawResultsInRecordedVideo || (file_.readerKind != 0 && file_.readerKind != 1) || !frame_)
        return;
    // The conversion goes through a 24-bit image in between, since the recording copy is made from
    // that. If there is no such image, the frame is queued with the copy it already has.
    uint8_t* frame24 = GetFrame24();
    if (!frame24)
        return;
    const ZQM_Frame& f = *frame_;
    PackRgb32ToRgb24Parallel(buffers_.processed.Data(), frame24, f.width, f.height, ParallelImageThreadCount());
    MakeRecordingCopy(frame24);
}

// ---- The trackers of the tracking modes ---------------------------------

void SourceEngine::PrepareHalfResolution(bool needed, bool withRgb)
{
    if (!needed || !frame_ || !halfFrame_ || buffers_.processed.Empty())
        return;
    // DecimateHalf writes into the matrix memory directly, so the half image must match halfFrame_
    // and be continuous. On a mismatch it is left as it is.
    cv::Mat& half = workspace_.half.colour.mat;
    if (half.empty() || half.cols != halfFrame_->width || half.rows != halfFrame_->height || !half.isContinuous())
        return;
    DecimateHalf(half.data, buffers_.processed.Data());
    if (!withRgb)
        return;
    // The 24-bit half image is packed from the 32-bit half image just filled, so it has to come
    // second.
    cv::Mat& half24 = workspace_.half.rgb.mat;
    if (!half24.empty() && half24.cols == half.cols && half24.rows == half.rows && half24.isContinuous())
        PackRgb32ToRgb24Parallel(half.data, half24.data, half.cols, half.rows, ParallelImageThreadCount());
}

bool SourceEngine::TracksNormally() const
{
    // Cameras and files marked for renewed tracking run the real search. For the rest, RunTracker
    // uses the positions stored in the file.
    if (sourceType_ == 1 || file_.retrackAvi)
        return true;
    // In the timed modes a file whose frames carry no positions is tracked.
    return IsTimedOutputMode() && !FileHasFrameData();
}

void SourceEngine::TrackFrame()
{
    // The steps called below use rat_ and frame_ without checking them again, so this is the guard
    // for all of them.
    if (!rat_ || !frame_ || buffers_.processed.Empty())
        return;
    switch (trackingMode_) {
    case 0:
        PassFrameUntracked();
        break;
    case 1:
        TrackBodyFrame();
        break;
    case 2:
        TrackLedFrame();
        break;
    case 3:
    case 4:
        TrackMarkerFrame();
        break;
    default:
        break;
    }
}

void SourceEngine::BeforeTracking()
{
    // StartFrameWords reads the recorder's recording state and frame time, so the recorder has to
    // begin the frame first.
    if (recorder_)
        recorder_->BeginFrame();
    StartFrameWords();
}

void SourceEngine::AfterTracking(bool evaluateEvents, bool convertFirst)
{
    SendFrameOutput();
    // The track events and the combination events of the frame, between the
    // output of the words and the record that reports them.
    if (evaluateEvents)
        EvaluateFrameEvents();
    if (recorder_ && recorder_->IsFrameWriting())
        FillFrameDataRecord();
    // The data record is filled before the frame is queued because it is copied into the
    // recorder's current slot. A pending stop is handled last, so the frame being worked on still
    // goes into the recording.
    QueueRecordedFrame(convertFirst);
    if (recorder_)
        recorder_->EndFrameIfStopping();
}

void SourceEngine::PassFrameUntracked()
{
    // Mode 0 keeps the recorder's order of begin, output, record, queue and end, but gathers no
    // words and evaluates no events. The frame is still written while a recording runs.
    DrawTextsBeforeTracking();
    DrawTextsOnShownFrame();
    if (recorder_)
        recorder_->BeginFrame();
    SendFrameOutput();
    if (recorder_ && recorder_->IsFrameWriting())
        FillFrameDataRecord();
    QueueRecordedFrame(false);
    if (recorder_)
        recorder_->EndFrameIfStopping();
}

// The half-resolution images when the tracker wants them, the recorder's
// frame prepared, then the tracker's own search or the positions stored in
// the file.
template <class Tracker>
void SourceEngine::RunTracker(Tracker& tracker, bool withRgb)
{
    // The half images are taken before any text is drawn on the processed frame, so a tracker
    // searching in them does not meet those texts.
    PrepareHalfResolution(tracker.NeedsHalfResolution(*rat_), withRgb);
    DrawTextsBeforeTracking();
    BeforeTracking();
    if (TracksNormally())
        tracker.ProcessFrame(*rat_);
    else
        tracker.ProcessStoredFrame(*rat_);
    DrawTextsOnShownFrame();
}

// The words or floats of every active LED or marker, in their order; the
// first three sent ones get tags.
template <class Objects>
void SourceEngine::PushTrackedObjectWords(const Objects& objects)
{
    // Counts the objects sent to the acquisition system over the whole frame. PushObjectWords
    // raises it through the reference and picks the tags by it.
    int32_t sent = 0;
    for (const auto& o : objects)
        PushObjectWords(o, o.active, sent, true);
}

void SourceEngine::TrackBodyFrame()
{
    // The search must be finished before the words are pushed, as they carry this frame's
    // position, and AfterTracking then sends and records them.
    RunTracker(bodyTracker_, false);
    PushBodyWords();
    AfterTracking(true, false);
}

void SourceEngine::TrackLedFrame()
{
    RunTracker(ledTracker_, true);
    PushTrackedObjectWords(rat_->leds);
    AfterTracking(true, false);
}

void SourceEngine::TrackMarkerFrame()
{
    RunTracker(markerTracker_, false);
    PushTrackedObjectWords(rat_->markers);
    // Results drawn into the recording of a file go in with the frame.
    AfterTracking(true, true);
}

// ---- Tracking lost ------------------------------------------------------

bool SourceEngine::IsObjectMissing() const
{
    // Without an animal, or in an untracked mode, this and IsObjectFound are both false.
    // UpdateTrackingLost then keeps its present state, because a change needs one of them to be
    // true.
    if (!rat_)
        return false;
    switch (trackingMode_) {
    case 1:
        return bodyTracker_.IsBodyNotLargerThanQuarterFrame(*rat_);
    case 2:
        return ledTracker_.AreLedsNotLargerThanQuarterFrame(*rat_);
    case 3:
    case 4:
        return markerTracker_.AreMarkersNotLargerThanQuarterFrame(*rat_);
    default:
        return false;
    }
}

bool SourceEngine::IsObjectFound() const
{
    if (!rat_)
        return false;
    switch (trackingMode_) {
    case 1:
        return bodyTracker_.IsBodyLargerThanQuarterFrame(*rat_);
    case 2:
        return ledTracker_.IsAnyLedLargerThanQuarterFrame(*rat_);
    case 3:
    case 4:
        return markerTracker_.IsAnyMarkerLargerThanQuarterFrame(*rat_);
    default:
        return false;
    }
}

void SourceEngine::UpdateTrackingLost(int32_t framesPerSecond)
{
    // Switching tracking off counts as lost. The state flag ensures that the notice is posted once
    // and not for every frame.
    if (trackingMode_ == 0) {
        if (!clockPresent_) {
            clockPresent_ = true;
            platform::PostMessage(notifyWindow_, kClockNotice, 1, 0);
        }
        return;
    }
    if (!clockPresent_) {
        if (IsObjectMissing()) {
            // One second of frames, at least one frame at a rate of 0.
            if (lostFrameCount_ >= std::max(framesPerSecond, 1)) {
                // The count is tested before it is raised, so at 25 frames per second, 25 missing
                // frames in a row are counted and the next one posts the notice. At a rate of 0
                // the second missing frame does.
                clockPresent_ = true;
                lostFrameCount_ = 0;
                platform::PostMessage(notifyWindow_, kClockNotice, 1, 0);
            } else {
                ++lostFrameCount_;
            }
        } else {
            // The missing frames must follow each other without a break; one frame that is not
            // missing starts the count again.
            lostFrameCount_ = 0;
        }
        return;
    }
    // Finding an object takes effect on the first frame, without the delay that applies to losing
    // it.
    if (IsObjectFound()) {
        clockPresent_ = false;
        lostFrameCount_ = 0;
        platform::PostMessage(notifyWindow_, kClockNotice, 0, 0);
    }
}

// ---- Steps the camera entries share -------------------------------------

void SourceEngine::FinishShownFrame()
{
    // pipe_.show follows the fast tick, which limits how often frames are shown; tracking and
    // recording do not depend on it.
    if (!pipe_.show)
        return;
    if (file_.displayEnabled)
        PresentFrame();
    // All sources share one window, so only the master source asks for a drawing. Otherwise each
    // frame of each source would cause one.
    if (IsMasterSource())
        SignalRenderEvent();
}

bool SourceEngine::IsMasterSource() const
{
    if (sourceIndex_ < 0)
        return false;
    // The master is the first active source of its own kind, so a file is compared with files and
    // a camera with cameras.
    return sourceType_ == 0 ? GetFirstActiveFileSource() == sourceIndex_ : GetFirstActiveCamera() == sourceIndex_;
}

bool SourceEngine::FreezePath(const uint8_t* image, bool convert)
{
    // True tells the caller to stop with this frame: nothing is tracked, counted or recorded while
    // the picture is frozen. This also holds when the buffers are missing or too small to show
    // anything.
    if (!run_.freeze)
        return false;
    uint8_t* processed = buffers_.processed.Data();
    const size_t bytes = frame_ ? size_t(frame_->frameSize4) : 0;
    if (!processed || buffers_.held.Size() < bytes || buffers_.processed.Size() < bytes)
        return true;
    // The first frozen frame is converted if asked for, then copied into the held buffer before
    // the magnifier draws, so the held copy stays free of enlarged blocks. It is not presented
    // here; the following frozen frames are.
    if (run_.snapshotRequest) {
        run_.snapshotRequest = false;
        if (convert && image)
            ConvertCameraImage(image, processed);
        std::memcpy(buffers_.held.Data(), processed, bytes);
        if (run_.magnifier)
            DrawMagnifier();
        return true;
    }
    // Restoring the whole held frame each time removes the last magnifier drawing, so the
    // magnifier can move over a still picture.
    std::memcpy(processed, buffers_.held.Data(), bytes);
    if (run_.magnifier)
        DrawMagnifier();
    FinishShownFrame();
    return true;
}

void SourceEngine::ServeCalibrationSnapshots()
{
    Engine3DReconstruction* calibration = GetEngine3DReconstruction();
    if (!calibration || !frame_)
        return;
    // Requests are numbered from 1 but stored from index 0. Each flag is cleared before it is
    // served, so one request yields one image, and several can be served from the same frame.
    for (int32_t n = 1; n <= 6; ++n) {
        if (!run_.calibrationSnapshot[size_t(n - 1)])
            continue;
        run_.calibrationSnapshot[size_t(n - 1)] = false;
        calibration->TakeCalibrationImage(sourceIndex_, n, buffers_.processed.Data(), frame_->width, frame_->height);
    }
}

void SourceEngine::ServeBackgroundSnapshot(bool post)
{
    if (!run_.backgroundSnapshotRequest)
        return;
    TakeBackgroundFromFrame();
    if (post)
        platform::PostMessage(notifyWindow_, kSnapshotTaken, 0, sourceIndex_);
}

void SourceEngine::HandOffTo3D()
{
    if (trackingMode_ < 1 || trackingMode_ > 4 || !rat_)
        return;
    // The first frame number is taken where recording goes from off to on. This happens before the
    // check for a reconstruction, so the origin is right even if one is installed during the
    // recording.
    const bool recording = IsRecordingActive();
    if (recording && !recordingOrigin_.recording)
        recordingOrigin_.firstFrame = GetCurrentFrameNumber();
    recordingOrigin_.recording = recording;
    Engine3DReconstruction* reconstruction = GetEngine3DReconstruction();
    if (!reconstruction)
        return;
    if (reconstruction->IsUdpSendingOn() && recording) {
        // One packet for every frame the recording holds: none while paused,
        // none for a frame the recorder dropped.
        if (recorder_->IsFrameWriting())
            PushSyncFrame();
        return;
    }
    // Whole-body tracking has no separate LEDs or markers to hand over, so it takes part in the
    // UDP sending above but not in the reconstruction.
    if (trackingMode_ == 1 || !reconstruction->HasValidCalibration() || !reconstruction->IsReconstructionOn())
        return;
    if (reconstruction->IsReconstructionOnlyWhileRecording() && IsRecordingActive()) {
        PushSyncFrame();
        return;
    }
    // The points are stored before the event is set, so a thread woken by it finds the positions
    // of this frame and not those of the one before.
    reconstruction->TakeSourcePoints(sourceIndex_, *rat_, GetFrameHeight(), trackingMode_ == 2);
    GetSynDataReadyEvent(sourceIndex_).Set();
    SignalSyncDataReady(sourceIndex_);
}

// ---- AVT camera frames --------------------------------------------------

void SourceEngine::ProcessAvtFrame(const uint8_t* image, uint32_t cycleTimeStamp, uint32_t frameNumber)
{
    if (closed_ || !image)
        return;
    pipe_.rawStamp = cycleTimeStamp;
    cameraTime_ = CycleTimeToSeconds(sourceIndex_, cycleTimeStamp);
    pipe_.deliveredNumber = int32_t(frameNumber);
    // Numbers count from 1: with a first frame number of 500, delivered frame 500 becomes 1 and
    // frame 503 becomes 4. Frames lost by the camera leave gaps here, while frameCounter_ counts
    // processed frames.
    pipe_.relativeNumber = pipe_.deliveredNumber - run_.firstFrameNumber + 1;

    if (run_.bufferRebuildRequest) {
        run_.bufferRebuildRequest = false;
        BuildCameraFrameBuffers(true);
    }
    const int32_t rate = source_.cameraFrameRate;
    // About once a second, measured in processed frames. The check for a positive rate comes first
    // because the remainder of a division by zero is not defined.
    if (rate > 0 && frameCounter_ % rate == 0)
        RecalibrateCameraClock();
    UpdateFastTick();
    UpdateSlowTick();
    pipe_.show = pipe_.fastTick;
    pipe_.status = pipe_.slowTick;
    // The camera's stamp is repaired in the driver's own buffer, as the
    // camera delivered it to this thread alone.
    uint8_t* raw = const_cast<uint8_t*>(image);
    // The repair comes before FreezePath, since a snapshot taken there converts this same raw
    // image.
    RestoreStampedPixels(raw);
    if (FreezePath(raw, true))
        return;
    if (buffers_.processed.Empty() || !frame_)
        return;

    uint8_t* processed = buffers_.processed.Data();
    // The workspace is pointed at the buffer on every frame, because a rebuild may have moved it
    // since the last one.
    workspace_.AttachFrame(processed);
    if (run_.blankFrame)
        std::memset(processed, 0, size_t(frame_->frameSize4));
    else
        ConvertCameraImage(raw, processed);
    // Both snapshots are taken before TrackFrame, which draws texts on the processed frame, so
    // they hold the converted image alone.
    ServeCalibrationSnapshots();
    ServeBackgroundSnapshot(source_.outputMode == 5);

    // Frozen frames have returned earlier and are not counted. The first frame that gets here
    // fixes the relative number at which processing began.
    if (++frameCounter_ == 1)
        pipe_.firstProcessedRelative = pipe_.relativeNumber;
    if (run_.triggered) {
        FinishCameraFrameRemote();
        const AcquisitionLink& link = GetAcquisitionLink();
        if (IsFirstActiveCamera() && link.kind.load() == kLinkDeviceModule && run_.armed && IsRecordingActive() &&
            link.timeZeroPolling.load())
            PollRecordingTimeZero();
    } else {
        if (frameCounter_ == 1)
            pipe_.firstFrameTime = cameraTime_;
        FinishCameraFrameRemote();
    }
    if (source_.outputMode == 5)
        CheckRecordingConditions(recorder_ ? recorder_->GetRecordingTime() : 0.0);
    pipe_.displayedNumber = pipe_.relativeNumber;
    file_.currentFrameNumber = pipe_.relativeNumber;
    if (pipe_.show)
        MeasureImageNoise();
    TrackFrame();
    HandOffTo3D();
    // Signalled after tracking and the hand-over, so whoever waits for results finds those of this
    // frame.
    if (IsMasterSource())
        SignalResultReady();
    FinishShownFrame();
    UpdateTrackingLost(source_.cameraFrameRate);
}

// ---- Point Grey camera frames -------------------------------------------

void SourceEngine::ProcessPgrFrame(const uint8_t* image, const FlyCapture2::TimeStamp& stamp, uint32_t frameCounter)
{
    // Frames arriving in any output mode other than 0 and 6 are dropped here.
    if (source_.outputMode == 0)
        ProcessPgrFrameStandard(image, stamp, frameCounter);
    else if (source_.outputMode == 6)
        ProcessPgrFrameTimed(image, stamp, frameCounter);
}

void SourceEngine::TakePgrCameraTime(const FlyCapture2::TimeStamp& stamp)
{
    // The requested reference stamp is recorded before the conversion below, so this very frame
    // already gets its time from the new reference.
    if (run_.pgrClockRequest) {
        run_.pgrClockRequest = false;
        RecordFrameTimeStamp(sourceIndex_, double(stamp.cycleSeconds), stamp.cycleCount, stamp.cycleOffset);
    }
    cameraTime_ = PgrCycleTimeToSeconds(sourceIndex_, stamp.cycleSeconds, stamp.cycleCount, stamp.cycleOffset);
}

void SourceEngine::ProcessPgrFrameStandard(const uint8_t* image, const FlyCapture2::TimeStamp& stamp,
                                           uint32_t frameCounter)
{
    if (closed_ || !image)
        return;
    TakePgrCameraTime(stamp);
    if (run_.bufferRebuildRequest) {
        run_.bufferRebuildRequest = false;
        BuildCameraFrameBuffers(true);
        // The shared row's pulse count starts again.
        SetSyncOutputPulseInterval(0, GetSyncOutputRow(0).framesBetweenPulses);
        if (recorder_)
            recorder_->SetTimeOrigin(0.0);
        // The camera's counter at a rebuild becomes the new origin, so this frame's count starts
        // at 0 before the hook sees it.
        pipe_.firstFrameCounter = int32_t(frameCounter);
    }
    // The origin is worked out again from the count after the hook. With a counter of 1200 and an
    // origin of 1000 the count is 200; if the hook sets it to 0, the origin moves to 1200, and
    // otherwise it stays at 1000.
    int32_t count = int32_t(frameCounter) - pipe_.firstFrameCounter;
    CountedFrameRemoteHook(count, 0);
    // A recording the acquisition system started on this frame counts its
    // frames from here.
    pipe_.firstFrameCounter = int32_t(frameCounter) - count;
    UpdateFastTick();
    pipe_.show = pipe_.fastTick;
    uint8_t* raw = const_cast<uint8_t*>(image);
    RestoreStampedPixels(raw);
    if (FreezePath(raw, true))
        return;
    if (buffers_.processed.Empty() || !frame_)
        return;
    uint8_t* processed = buffers_.processed.Data();
    workspace_.AttachFrame(processed);
    ConvertCameraImage(raw, processed);
    ServeBackgroundSnapshot(false);
    // Taken from the camera's counter and not incremented, so a frame that was lost or shown
    // frozen still moves the number on.
    frameCounter_ = int32_t(frameCounter) - pipe_.firstFrameCounter;
    pipe_.relativeNumber = frameCounter_;
    pipe_.displayedNumber = frameCounter_;
    file_.currentFrameNumber = frameCounter_;
    if (recorder_)
        recorder_->SetFrameCounter(int32_t(frameCounter), frameCounter_);
    if (pipe_.show)
        MeasureImageNoise();
    TrackFrame();
    FinishShownFrame();
    UpdateTrackingLost(source_.cameraFrameRate);
}

void SourceEngine::ProcessPgrFrameTimed(const uint8_t* image, const FlyCapture2::TimeStamp& stamp,
                                        uint32_t frameCounter)
{
    if (closed_ || !image)
        return;
    TakePgrCameraTime(stamp);
    if (run_.bufferRebuildRequest) {
        run_.bufferRebuildRequest = false;
        BuildCameraFrameBuffers(true);
        // Time and number of this mode both count from the frame on which the buffers were
        // rebuilt.
        pipe_.recordingStartTime = cameraTime_;
        pipe_.firstFrameCounter = int32_t(frameCounter);
    }
    // The conditions get the time since the recording's start; the negative value stands for no
    // running recording, which an elapsed time of 0 could not express.
    if (IsRecordingActive())
        CheckRecordingConditions(cameraTime_ - pipe_.recordingStartTime);
    else
        CheckRecordingConditions(-1.0);
    LockedFrameRemoteHook(cameraTime_, int32_t(frameCounter));
    UpdateFastTick();
    pipe_.show = pipe_.fastTick;
    uint8_t* raw = const_cast<uint8_t*>(image);
    RestoreStampedPixels(raw);
    UpdateSlowTick();
    pipe_.status = pipe_.slowTick;
    if (FreezePath(raw, true))
        return;
    if (buffers_.processed.Empty() || !frame_)
        return;
    uint8_t* processed = buffers_.processed.Data();
    workspace_.AttachFrame(processed);
    ConvertCameraImage(raw, processed);
    ServeBackgroundSnapshot(true);
    // Frames count from 1 in this mode: with an origin of 1000, counter 1000 gives 1, where the
    // standard mode gives 0.
    frameCounter_ = int32_t(frameCounter) + 1 - pipe_.firstFrameCounter;
    pipe_.relativeNumber = frameCounter_;
    pipe_.displayedNumber = frameCounter_;
    file_.currentFrameNumber = frameCounter_;
    if (recorder_)
        recorder_->SetFrameTimeAndNumber(cameraTime_ - pipe_.recordingStartTime, frameCounter_);
    if (pipe_.show)
        MeasureImageNoise();
    // The recorder has received this frame's time and number by now, which matters because
    // tracking also writes and queues the recorded frame.
    TrackFrame();
    if (IsMasterSource())
        SignalResultReady();
    FinishShownFrame();
    UpdateTrackingLost(source_.cameraFrameRate);
}
