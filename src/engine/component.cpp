#include "engine/component.h"

#include <algorithm>

namespace quilvo {

TComponent::~TComponent() {
  // Each side of a link knows the other: tell the listeners and drop the links they hold to us.
  const std::vector<TComponent*> listeners = std::move(m_notify);
  for (TComponent* c : listeners) {
    c->RemoveFreeNotification(this);
    c->Notification(this, opRemove);
  }
}

void TComponent::FreeNotification(TComponent* other) {
  if (!other || other == this) return;
  if (std::find(m_notify.begin(), m_notify.end(), other) == m_notify.end()) {
    m_notify.push_back(other);
    other->m_notify.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  m_notify.erase(std::remove(m_notify.begin(), m_notify.end(), other), m_notify.end());
  if (other) {
    auto& theirs = other->m_notify;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
  }
}

void TComponent::Notification(TComponent*, TOperation) {}

}  // namespace quilvo
