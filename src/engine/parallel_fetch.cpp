// Downloads side by side: the files of a run fetched ahead over up to Parallel() connections,
// while the file step goes through the list in its own order.
//
// The file step does not change. When it asks for a file (URLGetFile), the download that was
// started ahead for that address is waited for, the others running meanwhile, and its
// temporary file takes the place of a download made there and then: it is checked, put in
// place, unpacked and reported exactly as one would be, in list order. A download that did
// not come whole (an error answer, a broken connection, more bytes than announced, a full
// disk) is not used: the file is fetched again the ordinary way at its turn, which reports
// why it fails, as it would have without the fetching ahead. Everything is on the engine's
// thread, on the session's one multi handle: the transfers move whenever any of them is
// waited for.

#include <climits>
#include <memory>
#include <vector>

#include "engine/engine_internal.h"
#include "engine/transfer_state.h"
#include "platform/staged_file.h"
#include "transfer/base64.h"
#include "transfer/internet_session.h"

namespace quilvo {

namespace {

constexpr int kPollSliceMs = 50;
const platform::StagedFile::Options kReplacing{.keepTargetMode = true};

int ClampToInt(int64_t v) {
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

}  // namespace

class TDizUvoded::Internal::ParallelFetch {
 public:
  struct Job {
    std::string url;
    int64_t limit = 0;  // the announced size: no more may come
    std::unique_ptr<platform::StagedFile> file;
    std::unique_ptr<transfer::Request> request;
    int64_t bytes = 0;
    bool started = false;
    bool taken = false;
    bool broken = false;  // could not start, or its bytes could not all be written
    bool Running() const { return started && !broken && request && !request->Finished(); }
  };

  ParallelFetch(Internal& in, transfer::Session& session, int width, std::string tempFolder,
                transfer::UrlRequestOptions options)
      : m_in(in),
        m_session(session),
        m_width(width),
        m_tempFolder(std::move(tempFolder)),
        m_options(std::move(options)) {}

  void Add(const std::string& url, int64_t limit) {
    auto job = std::make_unique<Job>();
    job->url = url;
    job->limit = limit;
    m_jobs.push_back(std::move(job));
  }

  void StartMore() {
    int running = 0;
    for (const auto& j : m_jobs) running += j->Running();
    while (running < m_width && m_next < m_jobs.size()) {
      Job& job = *m_jobs[m_next++];
      if (job.started) continue;
      Start(job);
      running += job.Running();
    }
  }

  std::unique_ptr<platform::StagedFile> Take(const std::string& url, const std::string& target,
                                             bool* cancelled) {
    Job* job = nullptr;
    for (const auto& j : m_jobs) {
      if (!j->taken && j->url == url) {
        job = j.get();
        break;
      }
    }
    if (!job) return nullptr;
    job->taken = true;
    if (!job->started) Start(*job);
    TDizUvoded& e = m_in.e;
    int64_t reported = -1;
    auto report = [&] {
      if (job->bytes == reported) return;
      reported = job->bytes;
      e.ReportFileProgress(target, ClampToInt(job->bytes), ClampToInt(Size(*job)));
      if (e.OnTotalProgress) {
        int64_t done = 0, total = 0;
        for (const auto& j : m_jobs) {
          done += j->bytes;
          total += std::max(Size(*j), j->bytes);
        }
        e.OnTotalProgress(e, done, total);
      }
    };
    while (job->Running()) {
      e.Dispatcher().ProcessEvents();
      Pump(*job);
      report();
      bool cancel = e.FCancelled;
      e.CheckCancel(cancel);
      if (cancel) {
        *cancelled = true;
        return nullptr;
      }
    }
    StartMore();
    std::unique_ptr<platform::StagedFile> file = std::move(job->file);
    std::unique_ptr<transfer::Request> request = std::move(job->request);
    std::string error;
    const bool whole = !job->broken && request->Succeeded() && request->StatusCode() == 200 &&
                       (request->ContentLength() == 0 || request->ContentLength() == job->bytes) &&
                       file->Flush(&error);
    if (!whole) return nullptr;  // the file goes with its object
    report();
    return file;
  }

 private:
  int64_t Size(const Job& job) const {
    if (job.request) {
      const int64_t announced = job.request->ContentLength();
      if (announced > 0) return announced;
    }
    return job.limit;
  }

  void Start(Job& job) {
    job.started = true;
    std::string error;
    job.file = std::make_unique<platform::StagedFile>();
    if (!job.file->Create(m_tempFolder, &error, kReplacing)) {
      job.broken = true;
      return;
    }
    transfer::UrlRequestOptions options = m_options;
    Job* j = &job;
    options.sink = [j](const char* data, size_t n) {
      std::string ioError;
      if ((j->limit > 0 && j->bytes + static_cast<int64_t>(n) > j->limit) ||
          !j->file->Write(data, n, &ioError)) {
        j->broken = true;
        return false;
      }
      j->bytes += static_cast<int64_t>(n);
      return true;
    };
    transfer::ClientError clientError;
    const std::string netUrl = MakeProxyUrl(job.url, m_in.e.ProxyUserID(), m_in.e.ProxyPassword());
    job.request = m_session.StartUrl(netUrl, options, &clientError);
    if (!job.request) job.broken = true;
  }

  // One round of every transfer; only the one waited for may wait for the network.
  void Pump(Job& waited) {
    for (const auto& j : m_jobs) {
      if (j.get() != &waited && j->Running()) j->request->Poll(0);
    }
    if (waited.Running()) waited.request->Poll(kPollSliceMs);
    // A transfer that ended frees its place for the next one in the list.
    StartMore();
  }

  Internal& m_in;
  transfer::Session& m_session;
  int m_width;
  std::string m_tempFolder;
  transfer::UrlRequestOptions m_options;
  std::vector<std::unique_ptr<Job>> m_jobs;
  size_t m_next = 0;
};

void TDizUvoded::Internal::StartParallelFetch(
    const std::vector<std::pair<std::string, int64_t>>& files) {
  m_parallel.reset();
  transfer::Session* session = Transfer().session.get();
  if (e.Parallel() <= 1 || e.UpdateType() != httpUpdate || !session || files.size() < 2 ||
      e.OnBeforeUrlToFile) {
    return;
  }
  transfer::UrlRequestOptions options;
  // Side by side, connections are kept and reused: a new one for every file would cost a
  // round trip or more each.
  options.keepConnection = true;
  options.existingConnection = true;
  options.relaxCertificates = e.CertCheck() == ccDisable;
  options.urlCredentialsForProxy = !e.ProxyUserID().empty();
  if (!e.UserID().empty() || !e.Password().empty())
    options.extraHeaders.push_back("Authorization: Basic " +
                                   transfer::Base64Encode(e.UserID() + ":" + e.Password()));
  const std::string tempFolder = e.UseWinTempDir() ? e.WinTempDir() : e.TempDirectory();
  auto fetch = std::make_shared<ParallelFetch>(*this, *session, e.Parallel(), tempFolder, options);
  for (const auto& [url, limit] : files) fetch->Add(url, limit);
  fetch->StartMore();
  m_parallel = std::move(fetch);
}

void TDizUvoded::Internal::StopParallelFetch() {
  m_parallel.reset();
}

std::unique_ptr<platform::StagedFile> TDizUvoded::Internal::TakePrefetched(
    const std::string& url, const std::string& target, bool* cancelled) {
  if (!m_parallel) return nullptr;
  // The fetching ahead stays alive while it is waited for, whatever the hooks do meanwhile.
  const std::shared_ptr<ParallelFetch> fetch = m_parallel;
  return fetch->Take(url, target, cancelled);
}

}  // namespace quilvo
