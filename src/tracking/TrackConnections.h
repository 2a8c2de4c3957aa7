// The source's list of connections between two LEDs or two markers, as the
// trackers read it: the engine adapts its connection list to this.
#pragma once
#include <cstdint>

struct TrackConnection {
    int32_t first = -1;   // object index
    int32_t second = -1;  // object index
    double colour[4] = {0, 0, 0, 0};  // drawing scalar (blue, green, red, 0)
};

class ITrackConnections {
public:
    virtual ~ITrackConnections() = default;
    virtual int32_t ConnectionCount() const = 0;
    // False for an index out of range.
    virtual bool GetConnection(int32_t i, TrackConnection& out) const = 0;
};
