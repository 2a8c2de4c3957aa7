// The 80 frame slots between a source's frame thread and its recorder's
// writer thread, and the two AVI writers with their settings. A slot that has
// been handed to the writer is not given to the frame thread again until the
// writer has finished it; what a file is written with (writer kind, frame
// size, settings blob, data header and record size) is copied when the file
// opens and stays fixed until it closes.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "avi/MjpegAviWriter.h"
#include "avi/Mpeg4AviWriter.h"

class RecordingRing {
public:
    static constexpr int32_t kSlots = 80;
    enum WriterKind { kMjpeg = 0, kMpeg4 = 1 };

    RecordingRing();
    ~RecordingRing();
    RecordingRing(const RecordingRing&) = delete;
    RecordingRing& operator=(const RecordingRing&) = delete;

    // MPEG-4 writer, JPEG quality 75, bit rate 2,000,000, GOP 12, the rate
    // and the frame size.
    void Init(int32_t fps, int32_t width, int32_t height);
    // New frame buffers (width x height x 2 bytes, 16-byte aligned); refused
    // while a file is open or a slot is still with the writer.
    bool Resize(int32_t width, int32_t height);
    // Both indexes and the maximum fill to 0; only while the writer holds no
    // slot (false otherwise).
    bool ResetRing();
    void SetFrameRate(int32_t fps);
    void SetMjpegQuality(int32_t q) { mjpeg_.quality = q; }
    void SetBitRate(int32_t b) { mpeg4_.bitRate = b; }
    void SetWriterKind(int32_t kind) { kind_ = kind == kMjpeg ? kMjpeg : kMpeg4; }
    // The kind of the open file (the configured kind while none is open).
    int32_t GetOpenWriterKind() const { return IsFileOpen() ? openKind_ : kind_; }
    void SetSettingsBlob(std::vector<uint8_t> blob) { settingsBlob_ = std::move(blob); }
    void SetFrameDataHeader(std::vector<uint8_t> header) { dataHeader_ = std::move(header); }
    // The per-frame data records' size; buffers are (re)made now, or when the
    // open file closes.
    void AllocateFrameDataBuffers(size_t size);
    void SetSegmentLimits(const AviSegmentLimits& limits);

    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    size_t GetFrameBytes16() const { return frameBytes16_; }
    size_t GetFrameDataSize() const { return dataSize_; }

    // ---- File (the interface thread opens; the writer thread writes,
    // closes and discards) ----
    // Opens the selected writer; 0 on success, the writer's code otherwise.
    int32_t Open(const std::string& path);
    bool IsFileOpen() const { return open_.load(std::memory_order_acquire); }
    // Writes slot i with its time or record and marks it finished. False
    // when the frame could not be encoded or written.
    bool WriteSlot(int32_t i);
    // Finalises the file; false when any write since Open failed.
    bool Close();
    // Closes a file that the caller deletes.
    void Discard();
    uint64_t GetBytesWritten() const { return bytesWritten_.load(std::memory_order_relaxed); }
    uint32_t GetFramesWritten() const { return framesWritten_.load(std::memory_order_relaxed); }
    int32_t GetFrameRate() const;

    // ---- Frame thread ----
    // Whether the slot at the write index may be filled: the writer is not
    // holding it.
    bool IsCurrentSlotFree() const { return InFlight() < uint64_t(kSlots); }
    // The slot being filled; null while the writer holds it.
    uint8_t* CurrentBuffer();
    uint8_t* CurrentFrameData();
    // Stores the frame time in the current slot and, when `toWriter`, hands
    // it over (the caller then sends its index to the writer): the write
    // index moves on and the fill is measured. Returns the slot index.
    int32_t QueueCurrent(double frameTime, bool toWriter);
    int32_t GetWriteIndex() const { return writeIndex_; }
    int32_t GetReadIndex() const { return readIndex_.load(std::memory_order_relaxed); }
    // Slots handed over and not yet finished by the writer.
    int32_t GetFill() const { return int32_t(InFlight()); }
    int32_t GetMaxFill() const { return maxFill_.load(std::memory_order_relaxed); }
    // A slot the writer skips (no file open): finished without writing.
    void SkipSlot(int32_t i);

private:
    uint64_t InFlight() const
    {
        return handed_.load(std::memory_order_acquire) - finished_.load(std::memory_order_acquire);
    }
    uint8_t* SlotBuffer(int32_t i) const { return frames_.Data() + size_t(i) * slotStride_; }
    void MakeWriters();
    void ApplyDataSize();

    // The slots' block, mapped privately: its pages exist once the first
    // file opens (one call fills them in, in large pages where the system
    // gives them), not page by page on the frame thread.
    class SlotMemory {
    public:
        SlotMemory() = default;
        ~SlotMemory() { Release(); }
        SlotMemory(const SlotMemory&) = delete;
        SlotMemory& operator=(const SlotMemory&) = delete;
        bool Map(size_t bytes);
        // Backs every page with memory; false when it could not.
        bool Populate();
        void Release();
        uint8_t* Data() const { return data_; }
        explicit operator bool() const { return data_ != nullptr; }

    private:
        uint8_t* data_ = nullptr;
        size_t bytes_ = 0;
    };
    int32_t kind_ = kMpeg4;
    int32_t openKind_ = kMpeg4;
    int32_t width_ = 0, height_ = 0;
    size_t frameBytes16_ = 0;
    size_t slotStride_ = 0;
    SlotMemory frames_;
    bool prefaulted_ = false;
    double slotTimes_[kSlots] = {};
    size_t dataSize_ = 0;
    size_t pendingDataSize_ = 0;
    bool dataSizePending_ = false;
    std::vector<uint8_t> frameData_;  // kSlots records of dataSize_ bytes

    int32_t writeIndex_ = 0;                // frame thread only
    std::atomic<int32_t> readIndex_{0};     // set by the writer
    std::atomic<uint64_t> handed_{0};       // slots given to the writer
    std::atomic<uint64_t> finished_{0};     // slots the writer is done with
    std::atomic<int32_t> maxFill_{0};

    MjpegSettings mjpeg_;
    Mpeg4Settings mpeg4_;
    AviSegmentLimits limits_;
    std::vector<uint8_t> settingsBlob_;
    std::vector<uint8_t> dataHeader_;
    std::unique_ptr<MjpegAviWriter> mjpegWriter_;
    std::unique_ptr<Mpeg4AviWriter> mpeg4Writer_;
    std::atomic<bool> open_{false};
    std::atomic<uint64_t> bytesWritten_{0};
    std::atomic<uint32_t> framesWritten_{0};
};
