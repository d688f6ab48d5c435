// An engine that remembers every status report it makes, by number, before passing it on.
#pragma once

#include <string>
#include <vector>

#include "engine/dizuvoded.h"

namespace quilvo::testing {

struct StatusReport {
  int ident;
  std::string param;
  int statusCode;
  int errCode;
};

class RecordingEngine : public TDizUvoded {
 public:
  using TDizUvoded::TDizUvoded;
  std::vector<StatusReport> reports;

  void ReportStatus(int Ident, const std::string& Param, int StatusCode, int ErrCode) override {
    reports.push_back({Ident, Param, StatusCode, ErrCode});
    TDizUvoded::ReportStatus(Ident, Param, StatusCode, ErrCode);
  }

  std::vector<int> Idents() const {
    std::vector<int> out;
    for (const auto& r : reports) out.push_back(r.ident);
    return out;
  }

  void ShowProgressForm() { FProgressForm->Show(); }

  // Exposes the protected run-state helpers to tests.
  using TDizUvoded::CloseProgressForm;
  using TDizUvoded::FRun;
  using TDizUvoded::OpenProgressForm;
  using TDizUvoded::SetActiveItem;
};

}  // namespace quilvo::testing
