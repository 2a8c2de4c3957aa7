// The descriptors of an experiment: one named value of a kind (integer,
// floating point, text, comment). The same objects serve as experiment
// descriptors, session-variable definitions and session values.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// A NUL-terminated text of at most N characters; a longer text is cut.
template <size_t N>
class FixedText {
 public:
  FixedText() { chars_.fill(0); }
  void Set(const std::string& s) {
    chars_.fill(0);
    s.copy(chars_.data(), N);
  }
  const char* Get() const { return chars_.data(); }
  std::string Str() const { return std::string(chars_.data()); }
  static constexpr size_t kMax = N;

 private:
  std::array<char, N + 1> chars_;
};

enum DescrType : int32_t { kDescrInt = 0, kDescrFloat = 1, kDescrString = 2, kDescrComment = 3 };

class ZQM_BasicDescr {
 public:
  virtual ~ZQM_BasicDescr() = default;

  const char* GetName() const { return name_.Get(); }
  void SetName(const std::string& s) { name_.Set(s); }
  // Set by the kind: a descriptor's type never changes.
  int32_t GetType() const { return type_; }

  // A new descriptor of this one's class with the same name, type and value.
  virtual std::unique_ptr<ZQM_BasicDescr> Clone() const = 0;

  // A new descriptor of the kind of `type` (0-3); null for any other type.
  static std::unique_ptr<ZQM_BasicDescr> Make(int32_t type);

 protected:
  explicit ZQM_BasicDescr(int32_t type) : type_(type) {}

 private:
  FixedText<40> name_;
  int32_t type_;
};

class ZQM_IntDescr : public ZQM_BasicDescr {
 public:
  ZQM_IntDescr() : ZQM_BasicDescr(kDescrInt) {}
  int32_t GetValue() const { return value_; }
  void SetValue(int32_t v) { value_ = v; }
  std::unique_ptr<ZQM_BasicDescr> Clone() const override;

 private:
  int32_t value_ = 0;
};

class ZQM_FloatDescr : public ZQM_BasicDescr {
 public:
  ZQM_FloatDescr() : ZQM_BasicDescr(kDescrFloat) {}
  float GetValue() const { return value_; }
  void SetValue(float v) { value_ = v; }
  std::unique_ptr<ZQM_BasicDescr> Clone() const override;

 private:
  float value_ = 0;
};

class ZQM_StringDescr : public ZQM_BasicDescr {
 public:
  ZQM_StringDescr() : ZQM_BasicDescr(kDescrString) {}
  const char* GetValue() const { return value_.Get(); }
  void SetValue(const std::string& s) { value_.Set(s); }
  std::unique_ptr<ZQM_BasicDescr> Clone() const override;

 private:
  FixedText<30> value_;
};

class ZQM_CommentDescr : public ZQM_BasicDescr {
 public:
  ZQM_CommentDescr() : ZQM_BasicDescr(kDescrComment) {}
  const char* GetComment() const { return value_.Get(); }
  void SetComment(const std::string& s) { value_.Set(s); }
  std::unique_ptr<ZQM_BasicDescr> Clone() const override;

 private:
  FixedText<200> value_;
};
