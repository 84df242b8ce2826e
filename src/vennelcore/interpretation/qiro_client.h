#pragma once
// The REST client of the Qiro-3 interpretation backend: GET with query
// parameters, POST of form fields, DELETE, each answered by JSON, and the
// follower of one backend job. Every request has a connect and a total
// time-out (settings `qiro_connect_timeout`, `qiro_request_timeout`); a reply
// outside 2xx, an unreachable backend and a reply that is not JSON raise
// `QiroClientException` naming the request. The stand-in backend's token is
// sent with every request (see local_backend.h; a process that did not
// start the stand-in gives it in $VENNEL_QIRO_TOKEN).

#include <string>
#include <string_view>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/value.h"
#include "vennelcore/interpretation/form_encoding.h"

namespace vennelcore::experiment {
class RundriverTask;
}

namespace vennelcore::interpretation {

VZ_DEFINE_ERROR_KIND(QiroClientException, Exception);

// The limits of one client, read from the settings when it is made.
struct QiroTimeouts {
  double connect_s = 10.0;
  double request_s = 300.0;
  double job_s = 86400.0;    // the longest wait for one backend job
  double poll_s = 1.0;       // the pause between two polls of a job
  static QiroTimeouts from_config();
};

class QiroClient {
 public:
  QiroClient(std::string address, QiroTimeouts timeouts);
  virtual ~QiroClient() = default;

  const std::string& address() const { return address_; }
  const QiroTimeouts& timeouts() const { return timeouts_; }

  // `path` is relative ("3/Jobs/x"); the query's names and values are
  // percent-encoded.
  Value get(std::string_view path, const Form& params = {}) const;
  Value post_form(std::string_view path, const Form& fields = {}) const;
  // A body of its own type (a CSV table), the fields in the query.
  Value post_body(std::string_view path, const Form& params, const std::string& body,
                  std::string_view content_type) const;
  void del(std::string_view path) const;

  // Follows the job that `entity` (the reply of the POST that started it)
  // names until it ends, reporting its progress into [min, max] of the run's
  // scale. A stopped or aborted task has the job cancelled; the record of the
  // ended job is then returned and the caller decides. A job that fails
  // raises "Job failed: " with its exception text and stack.
  Value track_job_progress(const Value& entity, double min, double max, experiment::RundriverTask* task,
                           const std::string& job_key) const;

  // The polls and the cancel of one job by key, shared with the
  // interpretation job's own follower.
  Value job_record(const std::string& job_key) const;
  void cancel_job(const std::string& job_key) const;

 private:
  Value request(std::string_view method, std::string_view path, const std::string& query, const std::string* body,
                std::string_view content_type = "application/x-www-form-urlencoded") const;
  std::string address_;
  QiroTimeouts timeouts_;
};

// The entry `key` of a reply's map, or QiroClientException naming the
// request (`where`) and the field.
const Value& reply_field(const Value& reply, std::string_view key, std::string_view where);
// `reply`[key][0]: the first element of a list entry.
const Value& reply_first(const Value& reply, std::string_view key, std::string_view where);

}  // namespace vennelcore::interpretation
