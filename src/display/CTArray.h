// CTArray: the display's own growable array. Elements live by value in one
// block that grows linearly by the growth step; records are copied element by
// element, so nested arrays are copied deeply. The operations are virtual, as
// the renderer's lists were built on them.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

template <typename T>
class CTArray {
 public:
  static constexpr uint32_t kDefaultGrowthStep = 8;

  CTArray() = default;
  CTArray(const CTArray& other) { Copy(other); }
  CTArray& operator=(const CTArray& other) {
    Copy(other);
    return *this;
  }
  // Not virtual: nothing deletes an array through a base pointer.
  ~CTArray() { delete[] m_data; }

  // Destroys the elements and frees the block.
  virtual void RemoveAll() {
    delete[] m_data;
    m_data = nullptr;
    m_count = 0;
    m_capacity = 0;
    m_growthStep = kDefaultGrowthStep;
  }

  // The capacity becomes (n / step + 1) * step when the block is too small,
  // at least twice too large, or `force` is set. False, and nothing changed,
  // when the new block cannot be made.
  virtual bool SetSize(uint32_t n, bool force) {
    if (n == 0) {
      RemoveAll();
      return true;
    }
    const uint64_t wanted = (uint64_t(n) / m_growthStep + 1) * m_growthStep;
    if (wanted > UINT32_MAX) return false;
    const uint32_t c = uint32_t(wanted);
    if (m_capacity < c || m_capacity / 2 >= c || force) {
      T* block = new (std::nothrow) T[c];
      if (!block) return false;
      const uint32_t keep = m_count < n ? m_count : n;
      try {
        for (uint32_t i = 0; i < keep; ++i) block[i] = m_data[i];
      } catch (...) {
        // An element that cannot be copied leaves the array as it was.
        delete[] block;
        return false;
      }
      delete[] m_data;
      m_data = block;
      m_capacity = c;
    }
    m_count = n;
    return true;
  }

  virtual bool GetAt(T& out, uint32_t index) const {
    if (index >= m_count || !m_data) return false;
    out = m_data[index];
    return true;
  }

  virtual uint32_t Add(const T& element) {
    const T copy = element;
    if (SetSize(m_count + 1, false)) m_data[m_count - 1] = copy;
    return m_count;
  }

  // Removes all, takes the other's count, then assigns element by element.
  void Copy(const CTArray& other) {
    if (&other == this) return;
    RemoveAll();
    if (!SetSize(other.m_count, false)) return;
    for (uint32_t i = 0; i < other.m_count; ++i) m_data[i] = other.m_data[i];
  }

  uint32_t GetCount() const { return m_count; }
  uint32_t GetCapacity() const { return m_capacity; }
  uint32_t GetGrowthStep() const { return m_growthStep; }
  const T* GetData() const { return m_data; }
  // Unchecked element access for loops bounded by GetCount().
  T& operator[](uint32_t i) { return m_data[i]; }
  const T& operator[](uint32_t i) const { return m_data[i]; }

 private:
  uint32_t m_capacity = 0;
  uint32_t m_growthStep = kDefaultGrowthStep;
  uint32_t m_count = 0;
  T* m_data = nullptr;
};
