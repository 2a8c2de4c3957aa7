#include "engine/SourceEngineBuffers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

void AlignedBuffer::FreeDeleter::operator()(uint8_t* p) const { std::free(p); }

void AlignedBuffer::Allocate(size_t bytes)
{
    Free();
    if (bytes == 0)
        return;
    const size_t rounded = (bytes + 15) / 16 * 16;
    auto* p = static_cast<uint8_t*>(std::aligned_alloc(16, rounded));
    if (!p)
        return;
    std::memset(p, 0, rounded);
    data_.reset(p);
    size_ = bytes;
}

void AlignedBuffer::Free()
{
    data_.reset();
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
        for (int j = 0; j < 256; ++j)
            tables[size_t(i)][size_t(j)] = uint8_t(std::min(int(float(j) * factor), 255));
    }
}

void BuildContrastTables(ByteTables& tables)
{
    for (int i = 0; i < kByteTableCount; ++i) {
        const float factor = float(i + 1) * 0.1f;
        for (int j = 0; j < 256; ++j) {
            const float v = ((float(j) / 255.0f - 0.5f) * factor + 0.5f) * 255.0f;
            tables[size_t(i)][size_t(j)] = uint8_t(std::clamp(v, 0.0f, 255.0f));
        }
    }
}
