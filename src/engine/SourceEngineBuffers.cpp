/*
 * Reallocates and releases the engine's frame memory, and precomputes per-byte brightness and
 * contrast results.
 */
#include "engine/SourceEngineBuffers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

void AlignedBuffer::Allocate(size_t bytes)
{
    Free();
    if (bytes == 0)
        return;
    // A request for 17 bytes takes a 32-byte block but size_ is 17; if the block fails, size_
    // stays 0, so Empty() tells the caller.
    if (block_.Allocate((bytes + 15) / 16 * 16))
        size_ = bytes;
}

void AlignedBuffer::Free()
{
    block_.Free();
    size_ = 0;
}

void EngineFrameBuffers::FreeAll()
{
    for (AlignedBuffer* b : {&processed, &work16, &work32, &camera32, &camera24, &fileRead, &held, &noise[0], &noise[1]})
        b->Free();
    cameraWidth = cameraHeight = 0;
}

void BuildBrightnessTables(ByteTables& tables)
{
    for (int i = 0; i < kByteTableCount; ++i) {
        const float factor = float(i + 1) * 0.1f;
        // Capped before narrowing: i = 19 doubles j = 200 to 400, which would otherwise wrap to
        // 144.
        for (int j = 0; j < 256; ++j)
            tables[size_t(i)][size_t(j)] = uint8_t(std::min(int(float(j) * factor), 255));
    }
}

void BuildContrastTables(ByteTables& tables)
{
    for (int i = 0; i < kByteTableCount; ++i) {
        const float factor = float(i + 1) * 0.1f;
        for (int j = 0; j < 256; ++j) {
            // Scales the distance from mid-grey: i = 19, j = 0 gives -127.5, which must be clamped
            // before the cast.
            const float v = ((float(j) / 255.0f - 0.5f) * factor + 0.5f) * 255.0f;
            tables[size_t(i)][size_t(j)] = uint8_t(std::clamp(v, 0.0f, 255.0f));
        }
    }
}
