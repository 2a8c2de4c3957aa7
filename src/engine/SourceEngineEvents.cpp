// SourceEngine: the settings of tracking events, analysis events and zone
// sequences reached by their position in the engine's lists.
#include "engine/SourceEngine.h"

namespace {
// What a position outside a list reads: the values of a new event.
const ZQM_TrackEvent& DefaultTrackEvent()
{
    // Built at the first call and kept until the program ends, so the reference handed out stays
    // valid. The object is shared by all readers and const, so nothing can write settings through
    // it.
    static const ZQM_TrackEvent event;
    return event;
}
const ZQM_TrackEventAnal& DefaultAnalEvent()
{
    static const ZQM_TrackEventAnal event;
    return event;
}
const ZQM_ZoneSeq& DefaultZoneSeq()
{
    static const ZQM_ZoneSeq sequence;
    return sequence;
}
constexpr int32_t kHighestTimedModeLine = 11;

void ReadSeqColor(const ZoneSeqColor& c, uint8_t& r, uint8_t& g, uint8_t& b)
{
    r = c.red;
    g = c.green;
    b = c.blue;
}
void StoreSeqColor(ZoneSeqColor& c, uint8_t r, uint8_t g, uint8_t b)
{
    // The reading function drops alpha, while storing a colour sets it to 255. Reading a colour
    // and writing it back therefore makes it fully opaque, whatever alpha it had.
    c.red = r;
    c.green = g;
    c.blue = b;
    c.alpha = 255;
}
}  // namespace

const ZQM_TrackEvent& SourceEngine::TrackEventOrDefault(int32_t i) const
{
    const ZQM_TrackEvent* e = GetTrackEvent(i);
    return e ? *e : DefaultTrackEvent();
}

const ZQM_TrackEventAnal& SourceEngine::AnalEventOrDefault(int32_t i) const
{
    const ZQM_TrackEventAnal* e = GetAnalEvent(i);
    return e ? *e : DefaultAnalEvent();
}

void SourceEngine::SetEventIndex(int32_t i, int32_t n)
{
    ZQM_TrackEvent* e = GetTrackEvent(i);
    if (!e)
        return;
    // Both n and the source index count from 0, the visible name from 1: source index 0 with n = 2
    // gives "EV1.3". Number and short name change together so that they keep agreeing.
    e->number = n;
    e->shortName = QString::asprintf("EV%d.%d", sourceIndex_ + 1, n + 1);
}

void SourceEngine::SetEventColor(int32_t i, uint8_t r, uint8_t g, uint8_t b)
{
    // Red goes to the lowest byte, green to the next and blue to the third: 255, 128, 0 gives 255
    // + 256 * 128 = 33023. The top byte stays 0.
    if (ZQM_TrackEvent* e = GetTrackEvent(i))
        e->color = uint32_t(r) + 256u * uint32_t(g) + 65536u * uint32_t(b);
}

void SourceEngine::SetEventBitNumber(int32_t i, int32_t line)
{
    if (ZQM_TrackEvent* e = GetTrackEvent(i))
        SetEventBitNumberImpl(*e, line);
}

void SourceEngine::SetEventBitNumberImpl(ZQM_TrackEvent& ev, int32_t line)
{
    const bool timedMode = IsTimedOutputMode();
    // In the timed modes only lines 0..11 (or none) can drive events; any
    // other value changes nothing, not even the line the event holds.
    if (timedMode && line != -1 && (line < 0 || line > kHighestTimedModeLine))
        return;
    if (ev.bitNumber >= 0) {
        outputLines_->ClearLineEntry(ev.bitNumber);
        outputLines_->SetLineInactive(ev.bitNumber);
    }
    // Stored before the test below, so that -1 also takes effect: the event then holds no line and
    // its signal type stays as it was.
    ev.bitNumber = line;
    if (line < 0)
        return;
    outputLines_->SetLineInactive(line);
    // A level signal takes its resting state from the new line's polarity. A pulse keeps its type,
    // and so does a level signal when the polarity is neither 0 nor 1.
    if (timedMode && ev.signalType != kSignalPulse) {
        const int32_t polarity = outputLines_->GetLinePolarity(line);
        if (polarity == 1)
            ev.signalType = kSignalLevelRestingInactive;
        else if (polarity == 0)
            ev.signalType = kSignalLevelRestingActive;
    }
}

int32_t SourceEngine::FindAnalysisEvent(int32_t target, int32_t id) const
{
    // Searches from the front and needs both values to match; with duplicates the lowest position
    // wins. The entries are dereferenced unchecked, so the list must hold no null pointers.
    const auto& list = events_->analysisEvents;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->target == target && list[i]->targetIndex == id)
            return int32_t(i);
    return -1;
}

// ---- Zone sequences ---------------------------------------------------------

namespace {
const ZQM_ZoneSeq& SeqOrDefault(const ZQM_SourceEvents& events, int32_t i)
{
    // The getters below pass their position through here and so need no check of their own. The
    // setters work on the pointer instead, because a write to a missing position must be dropped
    // and not reach the shared default.
    const ZQM_ZoneSeq* s = events.GetZoneSeq(i);
    return s ? *s : DefaultZoneSeq();
}
}  // namespace

int32_t SourceEngine::GetZoneSeqIndex(int32_t i) const { return SeqOrDefault(*events_, i).number; }
QString SourceEngine::GetZoneSeqName(int32_t i) const { return SeqOrDefault(*events_, i).name; }
QString SourceEngine::GetZoneSeqShortName(int32_t i) const { return SeqOrDefault(*events_, i).shortName; }
QString SourceEngine::GetZoneSeqLabel(int32_t i) const { return SeqOrDefault(*events_, i).label; }
bool SourceEngine::GetZoneSeqOutline(int32_t i) const { return SeqOrDefault(*events_, i).outline; }
bool SourceEngine::GetZoneSeqFill(int32_t i) const { return SeqOrDefault(*events_, i).fill; }
int32_t SourceEngine::GetZoneSeqZoneCount(int32_t i) const { return int32_t(SeqOrDefault(*events_, i).steps.size()); }

void SourceEngine::SetZoneSeqName(int32_t i, const QString& name)
{
    if (ZQM_ZoneSeq* s = GetZoneSeq(i))
        s->name = name;
}
void SourceEngine::SetZoneSeqOutline(int32_t i, bool on)
{
    if (ZQM_ZoneSeq* s = GetZoneSeq(i))
        s->outline = on;
}
void SourceEngine::SetZoneSeqFill(int32_t i, bool on)
{
    if (ZQM_ZoneSeq* s = GetZoneSeq(i))
        s->fill = on;
}

void SourceEngine::GetZoneSeqOutlineColor(int32_t i, uint8_t& r, uint8_t& g, uint8_t& b) const
{
    ReadSeqColor(SeqOrDefault(*events_, i).outlineColor, r, g, b);
}
void SourceEngine::SetZoneSeqOutlineColor(int32_t i, uint8_t r, uint8_t g, uint8_t b)
{
    if (ZQM_ZoneSeq* s = GetZoneSeq(i))
        StoreSeqColor(s->outlineColor, r, g, b);
}
void SourceEngine::GetZoneSeqFillColor(int32_t i, uint8_t& r, uint8_t& g, uint8_t& b) const
{
    ReadSeqColor(SeqOrDefault(*events_, i).fillColor, r, g, b);
}
void SourceEngine::SetZoneSeqFillColor(int32_t i, uint8_t r, uint8_t g, uint8_t b)
{
    if (ZQM_ZoneSeq* s = GetZoneSeq(i))
        StoreSeqColor(s->fillColor, r, g, b);
}

int32_t SourceEngine::GetZoneSeqZone(int32_t i, int32_t j) const
{
    // The step position j counts from 0: with three steps, 0 to 2 return the stored zone and 3
    // returns -1, as does a missing sequence.
    const ZQM_ZoneSeq* s = GetZoneSeq(i);
    if (!s || j < 0 || size_t(j) >= s->steps.size())
        return -1;
    return s->steps[size_t(j)];
}
