#include "events/ui/EventPaneHost.h"

#include <algorithm>

#include "engine/SourceEngine.h"

namespace {

EventPaneHost& Installed() {
  static EventPaneHost host;
  return host;
}

std::function<void(int)>& OperandRefresh() {
  static std::function<void(int)> refresh;
  return refresh;
}

}  // namespace

EventPaneHost& GetEventPaneHost() { return Installed(); }

void SetEventPaneHost(EventPaneHost host) { Installed() = std::move(host); }

EventStatRowHooks& GetEventStatRowHooks() {
  static EventStatRowHooks hooks;
  return hooks;
}

void SetCombinationOperandRefresh(std::function<void(int)> refresh) { OperandRefresh() = std::move(refresh); }

void RefreshCombinationOperands(int source) {
  if (OperandRefresh()) OperandRefresh()(source);
}

AllEngineLocks::AllEngineLocks() {
  const EventPaneHost& h = GetEventPaneHost();
  const int n = std::clamp(h.sourceCount(), 0, 8);
  for (int s = 0; s < n; ++s)
    if (SourceEngine* e = h.engineAt(s)) {
      e->Lock().lock();
      held_.push_back(e);
    }
}

AllEngineLocks::~AllEngineLocks() {
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) (*it)->Lock().unlock();
}

EngineLockOf::EngineLockOf(SourceEngine* engine) : engine_(engine) {
  if (engine_) engine_->Lock().lock();
}

EngineLockOf::~EngineLockOf() {
  if (engine_) engine_->Lock().unlock();
}
