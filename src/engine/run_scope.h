// The guard that DoUpdate, NewVersionAvailable and NewWhatsNew hold for the length of a run.
// Internal to the engine's .cpp files.
#pragma once

#include <exception>

#include "engine/engine_internal.h"

namespace quilvo {

class TDizUvoded::Internal::RunScope {
 public:
  explicit RunScope(TDizUvoded& engine);
  ~RunScope();
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

  // False when the run may not start (another run holds the installation); the reason has
  // been reported.
  bool Ok() const { return m_ok; }

 private:
  TDizUvoded& m_engine;
  int m_exceptions;
  bool m_ok;
};

}  // namespace quilvo
