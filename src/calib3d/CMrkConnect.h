// An ordered list of connections between two tracked markers (or LEDs):
// the skeleton drawn between reconstructed points in the 3-D view, and the
// pairs the engine's angle events measure. Each connection has a running id,
// a name, its two marker indices (-1 none) and a colour.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

struct ZQM_MrkConnection {
    int32_t first = -1;
    int32_t second = -1;
};

struct MarkerConnection {
    int32_t id = 0;
    QString name;
    int32_t firstMarker = -1;
    int32_t secondMarker = -1;
    uint8_t bytes[4] = {0, 255, 0, 255};      // blue, green, red, alpha
    double doubles[4] = {0.0, 255.0, 0.0, 0.0};  // blue, green, red, 0
    float floats[3] = {0.0f, 1.0f, 0.0f};     // red, green, blue in 0..1
};

class CMrkConnect {
public:
    CMrkConnect() = default;
    virtual ~CMrkConnect() { Clear(); }
    CMrkConnect(const CMrkConnect& other) { *this = other; }
    CMrkConnect& operator=(const CMrkConnect& other)
    {
        if (this != &other) {
            list_.clear();
            for (const auto& c : other.list_)
                list_.push_back(std::make_unique<MarkerConnection>(*c));
        }
        return *this;
    }

    int32_t GetCount() const { return int32_t(list_.size()); }
    // A new connection: id one above the last one's (0 for the first), no
    // name, no markers, green.
    void AddConnection()
    {
        auto c = std::make_unique<MarkerConnection>();
        c->id = list_.empty() ? 0 : list_.back()->id + 1;
        list_.push_back(std::move(c));
    }
    // A connection between first and second (the engine's lists).
    void Add(int32_t first, int32_t second)
    {
        AddConnection();
        list_.back()->firstMarker = first;
        list_.back()->secondMarker = second;
    }
    // False for a position outside the list; ids are not renumbered.
    bool RemoveConnection(int32_t i)
    {
        if (!Valid(i))
            return false;
        list_.erase(list_.begin() + i);
        return true;
    }
    bool Remove(int32_t i) { return RemoveConnection(i); }
    void Clear()
    {
        while (!list_.empty())
            list_.pop_back();
    }

    // Accessors by position; a position outside the list reads as a
    // default connection and writes nothing.
    int32_t GetId(int32_t i) const { return At(i).id; }
    void SetId(int32_t i, int32_t id)
    {
        if (Valid(i))
            list_[size_t(i)]->id = id;
    }
    QString GetName(int32_t i) const { return At(i).name; }
    void SetName(int32_t i, const QString& name)
    {
        if (Valid(i))
            list_[size_t(i)]->name = name;
    }
    int32_t GetFirstMarker(int32_t i) const { return At(i).firstMarker; }
    void SetFirstMarker(int32_t i, int32_t m)
    {
        if (Valid(i))
            list_[size_t(i)]->firstMarker = m;
    }
    int32_t GetSecondMarker(int32_t i) const { return At(i).secondMarker; }
    void SetSecondMarker(int32_t i, int32_t m)
    {
        if (Valid(i))
            list_[size_t(i)]->secondMarker = m;
    }
    void GetColor(int32_t i, uint8_t& red, uint8_t& green, uint8_t& blue) const
    {
        const MarkerConnection& c = At(i);
        blue = c.bytes[0];
        green = c.bytes[1];
        red = c.bytes[2];
    }
    void SetColor(int32_t i, uint8_t red, uint8_t green, uint8_t blue)
    {
        if (!Valid(i))
            return;
        MarkerConnection& c = *list_[size_t(i)];
        c.bytes[0] = blue;
        c.bytes[1] = green;
        c.bytes[2] = red;
        c.bytes[3] = 255;
        c.doubles[0] = blue;
        c.doubles[1] = green;
        c.doubles[2] = red;
        c.doubles[3] = 0.0;
        c.floats[0] = float(red) / 255.0f;
        c.floats[1] = float(green) / 255.0f;
        c.floats[2] = float(blue) / 255.0f;
    }
    float GetRed(int32_t i) const { return At(i).floats[0]; }
    float GetGreen(int32_t i) const { return At(i).floats[1]; }
    float GetBlue(int32_t i) const { return At(i).floats[2]; }
    const MarkerConnection* GetConnection(int32_t i) const { return Valid(i) ? list_[size_t(i)].get() : nullptr; }

    // The two markers of connection i; false (nothing written) outside the list.
    bool Get(int32_t i, ZQM_MrkConnection& out) const
    {
        if (!Valid(i))
            return false;
        out.first = list_[size_t(i)]->firstMarker;
        out.second = list_[size_t(i)]->secondMarker;
        return true;
    }
    // Position of the first connection whose first marker is `key`, -1 when none.
    int32_t Find(int32_t key) const
    {
        for (size_t i = 0; i < list_.size(); ++i)
            if (list_[i]->firstMarker == key)
                return int32_t(i);
        return -1;
    }

private:
    bool Valid(int32_t i) const { return i >= 0 && size_t(i) < list_.size(); }
    const MarkerConnection& At(int32_t i) const
    {
        static const MarkerConnection none;
        return Valid(i) ? *list_[size_t(i)] : none;
    }
    std::vector<std::unique_ptr<MarkerConnection>> list_;
};
