#include "recording/RecordingRing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

void RecordingRing::AlignedFree::operator()(uint8_t* p) const { std::free(p); }

RecordingRing::RecordingRing() { MakeWriters(); }

RecordingRing::~RecordingRing()
{
    if (IsFileOpen())
        Close();
}

void RecordingRing::MakeWriters()
{
    mjpegWriter_ = std::make_unique<MjpegAviWriter>(limits_);
    mpeg4Writer_ = std::make_unique<Mpeg4AviWriter>(limits_);
}

void RecordingRing::SetSegmentLimits(const AviSegmentLimits& limits)
{
    if (IsFileOpen())
        return;
    limits_ = limits;
    MakeWriters();
}

void RecordingRing::Init(int32_t fps, int32_t width, int32_t height)
{
    kind_ = kMpeg4;
    Resize(width, height);
    mjpeg_.quality = 75;
    mjpeg_.reserved = 0;
    mpeg4_.bitRate = 2000000;
    mpeg4_.codec = 0;
    mpeg4_.inputKind = 2;
    mpeg4_.gopSize = 12;
    SetFrameRate(fps);
}

bool RecordingRing::Resize(int32_t width, int32_t height)
{
    if (IsFileOpen() || InFlight() != 0 || width <= 0 || height <= 0)
        return false;
    const size_t bytes = size_t(width) * size_t(height) * 2;
    const size_t stride = (bytes + 15) / 16 * 16;
    // Pages are touched only when a slot is first filled, so a source that
    // never records costs address space, not memory.
    uint8_t* block = static_cast<uint8_t*>(std::aligned_alloc(16, stride * kSlots));
    if (!block)
        return false;
    frames_.reset(block);
    prefaulted_ = false;
    width_ = width;
    height_ = height;
    frameBytes16_ = bytes;
    slotStride_ = stride;
    mjpeg_.width = mpeg4_.width = width;
    mjpeg_.height = mpeg4_.height = height;
    ResetRing();
    return true;
}

bool RecordingRing::ResetRing()
{
    if (InFlight() != 0)
        return false;
    writeIndex_ = 0;
    readIndex_.store(0, std::memory_order_relaxed);
    maxFill_.store(0, std::memory_order_relaxed);
    return true;
}

void RecordingRing::SetFrameRate(int32_t fps)
{
    mjpeg_.frameRate = float(fps);
    mpeg4_.frameRate = float(fps);
}

int32_t RecordingRing::GetFrameRate() const
{
    return int32_t(kind_ == kMjpeg ? mjpeg_.frameRate : mpeg4_.frameRate);
}

void RecordingRing::AllocateFrameDataBuffers(size_t size)
{
    pendingDataSize_ = size;
    dataSizePending_ = true;
    if (!IsFileOpen())
        ApplyDataSize();
}

void RecordingRing::ApplyDataSize()
{
    if (!dataSizePending_ || InFlight() != 0)
        return;
    dataSizePending_ = false;
    dataSize_ = pendingDataSize_;
    frameData_.assign(dataSize_ * kSlots, 0);
}

int32_t RecordingRing::Open(const std::string& path)
{
    if (IsFileOpen() || !frames_)
        return 1;
    ApplyDataSize();
    // The slots' pages are mapped before the first frame, so the frame
    // thread never takes a page fault while recording.
    if (!prefaulted_) {
        std::memset(frames_.get(), 0, slotStride_ * kSlots);
        prefaulted_ = true;
    }
    openKind_ = kind_;
    bytesWritten_.store(0, std::memory_order_relaxed);
    framesWritten_.store(0, std::memory_order_relaxed);
    int32_t r;
    if (openKind_ == kMjpeg) {
        r = mjpegWriter_->Open(path, mjpeg_);
    } else {
        r = mpeg4Writer_->Open(path, mpeg4_, settingsBlob_.empty() ? nullptr : settingsBlob_.data(),
                               uint32_t(settingsBlob_.size()), dataHeader_.empty() ? nullptr : dataHeader_.data(),
                               uint32_t(dataHeader_.size()), uint32_t(dataSize_));
    }
    if (r == 0)
        open_.store(true, std::memory_order_release);
    return r;
}

uint8_t* RecordingRing::CurrentBuffer()
{
    return frames_ && IsCurrentSlotFree() ? SlotBuffer(writeIndex_) : nullptr;
}

uint8_t* RecordingRing::CurrentFrameData()
{
    return dataSize_ && IsCurrentSlotFree() ? frameData_.data() + size_t(writeIndex_) * dataSize_ : nullptr;
}

int32_t RecordingRing::QueueCurrent(double frameTime, bool toWriter)
{
    const int32_t slot = writeIndex_;
    slotTimes_[slot] = frameTime;
    if (!toWriter)
        return slot;
    handed_.fetch_add(1, std::memory_order_acq_rel);
    writeIndex_ = (writeIndex_ + 1) % kSlots;
    const int32_t fill = GetFill();
    if (fill > maxFill_.load(std::memory_order_relaxed))
        maxFill_.store(fill, std::memory_order_relaxed);
    return slot;
}

bool RecordingRing::WriteSlot(int32_t i)
{
    readIndex_.store(i, std::memory_order_relaxed);
    bool ok = false;
    if (i >= 0 && i < kSlots && IsFileOpen()) {
        if (openKind_ == kMjpeg) {
            ok = mjpegWriter_->WriteFrame(SlotBuffer(i), slotTimes_[i]);
            bytesWritten_.store(mjpegWriter_->GetBytesWritten(), std::memory_order_relaxed);
        } else {
            const uint8_t* record = dataSize_ ? frameData_.data() + size_t(i) * dataSize_ : nullptr;
            ok = mpeg4Writer_->WriteFrame(SlotBuffer(i), record);
            bytesWritten_.store(mpeg4Writer_->GetBytesWritten(), std::memory_order_relaxed);
        }
        if (ok)
            framesWritten_.fetch_add(1, std::memory_order_relaxed);
    }
    finished_.fetch_add(1, std::memory_order_acq_rel);
    return ok;
}

void RecordingRing::SkipSlot(int32_t i)
{
    readIndex_.store(i, std::memory_order_relaxed);
    finished_.fetch_add(1, std::memory_order_acq_rel);
}

bool RecordingRing::Close()
{
    if (!IsFileOpen())
        return false;
    const bool ok = openKind_ == kMjpeg ? mjpegWriter_->Close() : mpeg4Writer_->Close();
    open_.store(false, std::memory_order_release);
    return ok;
}

void RecordingRing::Discard()
{
    if (!IsFileOpen())
        return;
    if (openKind_ == kMjpeg)
        mjpegWriter_->Discard();
    else
        mpeg4Writer_->Discard();
    open_.store(false, std::memory_order_release);
}
