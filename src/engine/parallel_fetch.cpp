// Downloads side by side: the files of a run fetched ahead over up to Parallel() connections,
// while the file step goes through the list in its own order.
//
// The file step does not change. When it asks for a file (URLGetFile), the download that was
// started ahead for that address is waited for, and its temporary file takes the place of a
// download made there and then: it is checked, put in place, unpacked and reported exactly as
// one would be, in list order. A download that did not come whole (an error answer, a broken
// connection, more bytes than announced, a full disk) is not used: the file is fetched again
// the ordinary way at its turn, which reports why it fails, as it would have without the
// fetching ahead.
//
// The transfers run on a thread of their own, on a session (and connections) of their own,
// so that they go on while the file step checks, installs and flushes the files before them.
// A transfer's request and file belong to that thread until the transfer has ended; the file
// then passes, under the lock, to the thread that takes it.

#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/engine_internal.h"
#include "engine/transfer_state.h"
#include "platform/staged_file.h"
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
    // The fetching thread's until the transfer has ended.
    std::unique_ptr<platform::StagedFile> file;
    std::unique_ptr<transfer::Request> request;
    std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> size{0};  // as announced by the server, else limit
    bool broken = false;           // could not start, or its bytes could not all be written
    // Under the lock.
    bool ended = false;
    bool whole = false;  // it ended with the server's whole file in `file`
    bool taken = false;
  };

  ParallelFetch(TDizUvoded& e, transfer::SessionOptions session, int width, std::string tempFolder,
                transfer::UrlRequestOptions options,
                const std::vector<std::pair<std::string, int64_t>>& files)
      : m_e(e), m_width(width), m_tempFolder(std::move(tempFolder)), m_options(std::move(options)) {
    for (const auto& [url, limit] : files) {
      auto job = std::make_unique<Job>();
      job->url = url;
      job->limit = limit;
      job->size = limit;
      m_jobs.push_back(std::move(job));
    }
    m_thread = std::thread([this, session] { Run(session); });
  }

  // Ends every transfer and drops what they fetched.
  ~ParallelFetch() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }

  std::unique_ptr<platform::StagedFile> Take(const std::string& url, const std::string& target,
                                             bool* cancelled) {
    TDizUvoded& e = m_e;
    Job* job = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (const auto& j : m_jobs) {
        if (!j->taken && j->url == url) {
          job = j.get();
          job->taken = true;
          break;
        }
      }
    }
    if (!job) return nullptr;
    int64_t reported = -1;
    auto report = [&] {
      const int64_t bytes = job->bytes;
      if (bytes == reported) return;
      reported = bytes;
      e.ReportFileProgress(target, ClampToInt(bytes), ClampToInt(job->size));
      if (e.OnTotalProgress) {
        int64_t done = 0, total = 0;
        for (const auto& j : m_jobs) {
          done += j->bytes;
          total += std::max<int64_t>(j->size, j->bytes);
        }
        e.OnTotalProgress(e, done, total);
      }
    };
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(kPollSliceMs),
                           [&] { return job->ended; });
        if (job->ended) break;
      }
      e.Dispatcher().ProcessEvents();
      report();
      bool cancel = e.FCancelled;
      e.CheckCancel(cancel);
      if (cancel) {
        *cancelled = true;
        return nullptr;
      }
    }
    std::unique_ptr<platform::StagedFile> file;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (job->whole) file = std::move(job->file);
    }
    if (file) report();
    return file;  // null: the file is fetched again the ordinary way
  }

 private:
  // The fetching thread: keeps up to m_width transfers running, in list order, until every
  // one has ended or the object goes.
  void Run(transfer::SessionOptions options) {
    transfer::ClientError error;
    std::unique_ptr<transfer::Session> session = transfer::Session::Open(options, &error);
    size_t next = 0;
    std::vector<Job*> running;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) break;
      }
      while (running.size() < static_cast<size_t>(m_width) && next < m_jobs.size()) {
        Job& job = *m_jobs[next++];
        Start(session.get(), job);
        if (job.broken) {
          End(job);
        } else {
          running.push_back(&job);
        }
      }
      if (running.empty()) {
        // Nothing left to fetch: wait to be told to go.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stop; });
        break;
      }
      // One round of every transfer; a transfer that ended hands its place on at once, and
      // only a round where nothing ended waits for the network.
      for (Job* job : running) job->request->Poll(0);
      bool ended = false;
      for (auto it = running.begin(); it != running.end();) {
        Job& job = **it;
        if (job.broken || job.request->Finished()) {
          End(job);
          it = running.erase(it);
          ended = true;
        } else {
          if (const int64_t announced = job.request->ContentLength(); announced > 0)
            job.size = announced;
          ++it;
        }
      }
      if (!ended) session->WaitForActivity(kPollSliceMs);
    }
    // Unfinished transfers end here, before their session; their files go with the jobs.
    for (const auto& j : m_jobs) j->request.reset();
  }

  void Start(transfer::Session* session, Job& job) {
    std::string error;
    job.file = std::make_unique<platform::StagedFile>();
    if (!session || !job.file->Create(m_tempFolder, &error, kReplacing)) {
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
    job.request = session->StartUrl(job.url, options, &clientError);
    if (!job.request) job.broken = true;
  }

  // A transfer that ended: whether it brought the whole file, told to its taker.
  void End(Job& job) {
    std::string error;
    const bool whole =
        !job.broken && job.request && job.request->Succeeded() &&
        job.request->StatusCode() == 200 &&
        (job.request->ContentLength() == 0 || job.request->ContentLength() == job.bytes) &&
        job.file->Flush(&error);
    job.request.reset();
    if (!whole) job.file.reset();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      job.ended = true;
      job.whole = whole;
    }
    m_changed.notify_all();
  }

  TDizUvoded& m_e;
  int m_width;
  std::string m_tempFolder;
  transfer::UrlRequestOptions m_options;
  std::vector<std::unique_ptr<Job>> m_jobs;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_stop = false;
  std::thread m_thread;
};

void TDizUvoded::Internal::StartParallelFetch(
    const std::vector<std::pair<std::string, int64_t>>& files) {
  m_parallel.reset();
  if (e.Parallel() <= 1 || e.UpdateType() != httpUpdate || !Transfer().session ||
      files.size() < 2 || e.OnBeforeUrlToFile) {
    return;
  }
  transfer::UrlRequestOptions options;
  // Side by side, connections are kept and reused: a new one for every file would cost a
  // round trip or more each.
  options.keepConnection = true;
  options.existingConnection = true;
  options.relaxCertificates = e.CertCheck() == ccDisable;
  options.urlCredentialsForProxy = !e.ProxyUserID().empty();
  AddCredentials(options.extraHeaders);
  transfer::SessionOptions session = SessionSettings();
  session.cancel = &e.FCancelled;
  std::vector<std::pair<std::string, int64_t>> addressed;
  for (const auto& [url, limit] : files)
    addressed.emplace_back(MakeProxyUrl(url, e.ProxyUserID(), e.ProxyPassword()), limit);
  const std::string tempFolder = DownloadFolder();
  m_parallel =
      std::make_shared<ParallelFetch>(e, session, e.Parallel(), tempFolder, options, addressed);
}

void TDizUvoded::Internal::StopParallelFetch() {
  m_parallel.reset();
}

std::unique_ptr<platform::StagedFile> TDizUvoded::Internal::TakePrefetched(
    const std::string& url, const std::string& target, bool* cancelled) {
  if (!m_parallel) return nullptr;
  // The fetching ahead stays alive while it is waited for, whatever the hooks do meanwhile.
  const std::shared_ptr<ParallelFetch> fetch = m_parallel;
  return fetch->Take(MakeProxyUrl(url, e.ProxyUserID(), e.ProxyPassword()), target, cancelled);
}

}  // namespace quilvo
