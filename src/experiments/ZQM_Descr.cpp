/*
 * Creates descriptors by type number and copies them through the base class, so that code holding
 * a mixed list needs no knowledge of the kinds.
 */
#include "experiments/ZQM_Descr.h"

namespace {
// T is the concrete class, because each Clone passes its own *this; the copy constructor then
// carries over name, type and value without slicing.
template <class T>
std::unique_ptr<ZQM_BasicDescr> CloneAs(const T& d) {
  auto c = std::make_unique<T>(d);
  return c;
}
}  // namespace

std::unique_ptr<ZQM_BasicDescr> ZQM_BasicDescr::Make(int32_t type) {
  switch (type) {
    case kDescrInt: return std::make_unique<ZQM_IntDescr>();
    case kDescrFloat: return std::make_unique<ZQM_FloatDescr>();
    case kDescrString: return std::make_unique<ZQM_StringDescr>();
    case kDescrComment: return std::make_unique<ZQM_CommentDescr>();
    default: return nullptr;
  }
}

std::unique_ptr<ZQM_BasicDescr> ZQM_IntDescr::Clone() const { return CloneAs(*this); }
std::unique_ptr<ZQM_BasicDescr> ZQM_FloatDescr::Clone() const { return CloneAs(*this); }
std::unique_ptr<ZQM_BasicDescr> ZQM_StringDescr::Clone() const { return CloneAs(*this); }
std::unique_ptr<ZQM_BasicDescr> ZQM_CommentDescr::Clone() const { return CloneAs(*this); }
