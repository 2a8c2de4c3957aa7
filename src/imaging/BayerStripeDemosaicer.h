// Turns a raw Bayer frame from a colour camera into colour in horizontal
// stripes demosaiced in parallel, each with 2 rows of overlap on every side
// that has a neighbour, and delivers it at 3 and at 4 bytes per pixel (bytes
// blue, green, red; the 4th byte 0). One demosaicer belongs to one engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/ParallelImageOps.h"

class BayerStripeDemosaicer {
public:
    // threadCount stripes (limited to 1..kMaxImageStripes and to the height);
    // the stripe buffers are allocated here, once.
    BayerStripeDemosaicer(int32_t width, int32_t height, int32_t threadCount, uint32_t bayerGrid);
    ~BayerStripeDemosaicer() { Destroy(); }
    BayerStripeDemosaicer(const BayerStripeDemosaicer&) = delete;
    BayerStripeDemosaicer& operator=(const BayerStripeDemosaicer&) = delete;

    // raw: 1 byte per pixel, step = width. Both destinations are whole frames
    // without row padding. Returns 0, or the failing stripe's status (the
    // last failing stripe wins); -2 for a demosaicer without buffers, an
    // unknown grid or a missing image.
    int Run(const uint8_t* raw, uint8_t* destination32, uint8_t* destination24);
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // Frees the stripe buffers and the layout.
    void Destroy();

    int32_t StripeCount() const { return m_stripeCount; }
    int32_t StripeFirstRow(int32_t i) const { return m_firstRow[size_t(i)]; }
    int32_t StripeRowCount(int32_t i) const { return m_rows[size_t(i)]; }
    int32_t StripeDemosaicedRows(int32_t i) const { return m_sourceSizes[size_t(i)].height; }

private:
    uint32_t m_bayerGrid;
    std::vector<int32_t> m_statuses;
    int32_t m_stripeCount = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_baseRows = 0;   // height / T
    int32_t m_edgeRows = 0;   // base rows + 2
    int32_t m_innerRows = 0;  // base rows + 4
    int32_t m_extraRows = 0;  // height mod T: the first stripes hold one row more
    std::vector<std::vector<uint8_t>> m_stripeBuffers;  // 3 bytes per pixel
    std::vector<ImageRect> m_sourceRects;
    std::vector<ImageSize> m_sourceSizes;
    int32_t m_sourceStep = 0;
    int32_t m_bufferStep = 0;
    // Where each stripe's own rows start and how many there are, and the first
    // raw row it reads.
    std::vector<int32_t> m_firstRow;
    std::vector<int32_t> m_rows;
    std::vector<int32_t> m_sourceFirstRow;
};
