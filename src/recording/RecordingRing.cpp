/*
 * Frames pass from the frame thread to the writer thread through a ring of slots in one mapped
 * block. The frame thread fills the slot at the write index and QueueCurrent() counts it as handed
 * over; WriteSlot() or SkipSlot() later counts it as finished. The difference of the two running
 * counts says how many slots the writer holds, and it gates refilling, resizing and resetting.
 * Resize() must have mapped the block before Open() can succeed, and Open() fixes which of the two
 * AVI writers serves the file until Close() or Discard().
 */
#include "recording/RecordingRing.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

bool RecordingRing::SlotMemory::Map(size_t bytes)
{
    // The old block stays when no new one can be had.
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    // Runs only once the new mapping exists and before the members change, because it unmaps with
    // the old address and length.
    Release();
    // Large pages, where the system has them, make populating the slots a
    // few dozen faults instead of one per 4 KiB; a refusal changes nothing.
    ::madvise(p, bytes, MADV_HUGEPAGE);
    data_ = static_cast<uint8_t*>(p);
    bytes_ = bytes;
    return true;
}

bool RecordingRing::SlotMemory::Populate()
{
    if (!data_)
        return false;
#ifdef MADV_POPULATE_WRITE
    if (::madvise(data_, bytes_, MADV_POPULATE_WRITE) == 0)
        return true;
#endif
    // Kernels without the populate request: one write per page maps it (the
    // kernel's fresh pages are zero, so nothing else needs writing).
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // The volatile access keeps the compiler from dropping stores whose values are not read here.
    for (size_t off = 0; off < bytes_; off += page)
        reinterpret_cast<volatile uint8_t*>(data_)[off] = 0;
    return true;
}

void RecordingRing::SlotMemory::Release()
{
    if (data_)
        ::munmap(data_, bytes_);
    data_ = nullptr;
    bytes_ = 0;
}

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
    // New limits mean new writer objects, and replacing them would destroy the one that has the
    // file open.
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
    // Mapping a new block unmaps the old one, which the writer may still be reading while any slot
    // is in flight.
    if (IsFileOpen() || InFlight() != 0 || width <= 0 || height <= 0)
        return false;
    const size_t bytes = size_t(width) * size_t(height) * 2;
    // Rounds up to the next multiple of 16 so that each slot starts aligned: 101 x 101 pixels take
    // 20402 bytes and get a stride of 20416.
    const size_t stride = (bytes + 15) / 16 * 16;
    // Pages are backed only when a file first opens, so a source that never
    // records costs address space, not memory.
    if (!frames_.Map(stride * kSlots))
        return false;
    // The fresh block has no pages behind it yet, so the next Open() must populate it again.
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
    // The handed and finished counts run on; they are equal here, and only their difference
    // matters.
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
    // Reassigning the records could move memory the writer is reading. A request refused here
    // stays pending and is tried again by a later Open().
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
    if (!prefaulted_)
        prefaulted_ = frames_.Populate();
    // Later calls use this copy, so changing the configured kind during a recording cannot send
    // frames to the writer that has no file.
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
    // Stored last, so a thread that sees the file open also sees the writer kind and the zeroed
    // counters.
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
    // Without a handover the write index stays, and the next frame reuses this slot.
    if (!toWriter)
        return slot;
    // Expects a slot that was free, since nothing is checked here. With 79 in flight this makes
    // 80, and the frame thread gets no buffer until the writer finishes one.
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
    // Counted after the last read of the slot, as the frame thread may refill it at once, and also
    // after a failure, or the slot would stay taken for good.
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
    // Cleared even when finalising failed, so the ring can open another file.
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
