#include "imaging/BayerStripeDemosaicer.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <exception>

#include "imaging/RgbBandConversion.h"

namespace {
constexpr int32_t kOverlapRows = 2;
}

BayerStripeDemosaicer::BayerStripeDemosaicer(int32_t width, int32_t height, int32_t threadCount,
                                             uint32_t bayerGrid)
    : m_bayerGrid(bayerGrid)
{
    if (width < 2 || height < 2)
        return;  // nothing to demosaic; Run refuses
    m_width = width;
    m_height = height;
    // Every stripe needs at least 2 rows of its own for the 2 x 2 grid.
    const int32_t t = std::clamp(threadCount, 1, std::min(kMaxImageStripes, height / 2));
    m_stripeCount = t;
    m_baseRows = height / t;
    m_edgeRows = m_baseRows + 2;
    m_innerRows = m_baseRows + 4;
    m_extraRows = height % t;
    m_sourceStep = width;
    m_bufferStep = width * 3;
    m_statuses.assign(size_t(t), 0);
    int32_t row = 0;
    for (int32_t i = 0; i < t; ++i) {
        const int32_t rows = m_baseRows + (i < m_extraRows ? 1 : 0);
        // Overlap only on the sides that have a neighbour, so no stripe reads
        // beyond the frame (a single stripe reads just its own rows).
        const int32_t above = i > 0 ? kOverlapRows : 0;
        const int32_t below = i + 1 < t ? kOverlapRows : 0;
        const int32_t demosaiced = rows + above + below;
        m_firstRow.push_back(row);
        m_rows.push_back(rows);
        m_sourceFirstRow.push_back(row - above);
        m_sourceRects.push_back(ImageRect{0, 0, width, demosaiced});
        m_sourceSizes.push_back(ImageSize{width, demosaiced});
        m_stripeBuffers.emplace_back(size_t(demosaiced) * size_t(m_bufferStep));
        row += rows;
    }
}

void BayerStripeDemosaicer::Destroy()
{
    m_statuses.clear();
    m_stripeBuffers.clear();
    m_sourceRects.clear();
    m_sourceSizes.clear();
    m_firstRow.clear();
    m_rows.clear();
    m_sourceFirstRow.clear();
    m_stripeCount = 0;
}

int BayerStripeDemosaicer::Run(const uint8_t* raw, uint8_t* destination32, uint8_t* destination24)
{
    if (m_stripeCount == 0 || !raw || !destination32 || !destination24 ||
        BayerGridToColorCode(m_bayerGrid, 0, 0) < 0)
        return -2;
    const int32_t t = m_stripeCount;
    // About 0.6 ns a pixel on one core (both outputs); the stripes stay as
    // laid out, only the threads running them follow the free cores.
    const double micros = double(m_width) * double(m_height) * 0.6e-3;
    // On one thread: one pass straight into the 3-byte frame (the stripes
    // with their overlap give exactly that pass's pixels).
    auto whole = [&] {
        int status = 0;
        try {
            const cv::Mat source(m_height, m_width, CV_8UC1, const_cast<uint8_t*>(raw), size_t(m_sourceStep));
            cv::Mat out(m_height, m_width, CV_8UC3, destination24, size_t(m_bufferStep));
            cv::demosaicing(source, out, BayerGridToColorCode(m_bayerGrid, 0, 0));
            ExpandRgb24ToRgb32(destination24, destination32, m_width, m_height);
        } catch (const std::exception&) {
            status = -1;
        }
        std::fill(m_statuses.begin(), m_statuses.end(), status);
    };
    RunStripeTasksOrWhole(t, micros, [&](int32_t i) {
        const size_t k = size_t(i);
        try {
            const int32_t srcRow = m_sourceFirstRow[k];
            const cv::Mat source(m_sourceSizes[k].height, m_width, CV_8UC1,
                                 const_cast<uint8_t*>(raw) + size_t(srcRow) * size_t(m_sourceStep),
                                 size_t(m_sourceStep));
            cv::Mat buffer(m_sourceSizes[k].height, m_width, CV_8UC3, m_stripeBuffers[k].data(),
                           size_t(m_bufferStep));
            // The grid is given for the frame's first row; a stripe starting on
            // an odd row sees it with its rows swapped.
            cv::demosaicing(source, buffer, BayerGridToColorCode(m_bayerGrid, srcRow, 0));
            const int32_t skip = m_firstRow[k] - srcRow;
            const uint8_t* own = m_stripeBuffers[k].data() + size_t(skip) * size_t(m_bufferStep);
            const size_t firstPixel = size_t(m_firstRow[k]) * size_t(m_width);
            std::memcpy(destination24 + firstPixel * 3, own,
                        size_t(m_rows[k]) * size_t(m_bufferStep));
            ExpandRgb24ToRgb32(own, destination32 + firstPixel * 4, m_width, m_rows[k]);
            m_statuses[k] = 0;
        } catch (const std::exception&) {
            m_statuses[k] = -1;
        }
    }, whole);
    int status = m_statuses[0];
    for (int32_t i = 1; i < t; ++i)
        if (m_statuses[size_t(i)] != 0)
            status = m_statuses[size_t(i)];
    return status;
}
