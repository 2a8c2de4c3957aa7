// The connections drawn between tracked objects of one kind (LEDs or
// markers): an ordered list of pairs of object indices. A connection is
// looked up by its first index.
#pragma once
#include <cstdint>
#include <vector>

struct ZQM_MrkConnection {
    int32_t first = -1;
    int32_t second = -1;
};

class CMrkConnect {
public:
    virtual ~CMrkConnect() = default;

    int32_t GetCount() const { return int32_t(list.size()); }
    // False (nothing written) for a position outside the list.
    bool Get(int32_t i, ZQM_MrkConnection& out) const
    {
        if (i < 0 || size_t(i) >= list.size())
            return false;
        out = list[size_t(i)];
        return true;
    }
    void Add(int32_t first, int32_t second) { list.push_back({first, second}); }
    // False for a position outside the list.
    bool Remove(int32_t i)
    {
        if (i < 0 || size_t(i) >= list.size())
            return false;
        list.erase(list.begin() + i);
        return true;
    }
    void Clear() { list.clear(); }
    // Position of the first connection whose first index is `key`, -1 when
    // none.
    int32_t Find(int32_t key) const
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].first == key)
                return int32_t(i);
        return -1;
    }

    std::vector<ZQM_MrkConnection> list;
};
