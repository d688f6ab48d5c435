// TComponent: a named object that can ask to be told when another component goes away.
//
// The engine keeps a plain reference to its optional TDizUvodedUtility, which its owner may
// destroy at any time; the free-notification link below lets the engine clear that reference
// first. Not thread-safe: components belong to the thread that made them.
#pragma once

#include <string>
#include <vector>

namespace quilvo {

enum TOperation { opInsert, opRemove };

class TComponent {
 public:
  explicit TComponent(TComponent* aOwner = nullptr) : m_owner(aOwner) {}
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& v) { FName = v; }
  long Tag() const { return FTag; }
  void SetTag(long v) { FTag = v; }
  TComponent* Owner() const { return m_owner; }

  // Asks that `other` be told through Notification(this, opRemove) when this one is destroyed.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

 protected:
  virtual void Notification(TComponent* aComponent, TOperation operation);

 private:
  std::string FName;
  long FTag = 0;
  TComponent* m_owner;
  std::vector<TComponent*> m_notify;
};

}  // namespace quilvo
